#pragma once

#include <QList>

#include <memory>
#include <vector>

// What a view shows of the state, kept to tell whether a redraw would change anything.
// Values are compared by value; lists by their shared storage, which is cheap for long
// histories and never misses a change: the copy kept here makes any later change of the
// state's list detach into new storage. Two empty lists are the same.
class ShownInputs {
public:
    template <typename T> ShownInputs& operator<<(const T& value)
    {
        m_values.push_back({std::make_shared<const T>(value), &same<T>});
        return *this;
    }

    template <typename T> ShownInputs& operator<<(const QList<T>& list)
    {
        m_values.push_back({std::make_shared<const QList<T>>(list), &sameStorage<T>});
        return *this;
    }

    bool operator==(const ShownInputs& other) const
    {
        if (m_values.size() != other.m_values.size())
            return false;
        for (size_t i = 0; i < m_values.size(); ++i) {
            const Value& a = m_values[i];
            const Value& b = other.m_values[i];
            if (a.same != b.same || !a.same(a.kept.get(), b.kept.get()))
                return false;
        }
        return true;
    }

private:
    template <typename T> static bool same(const void* a, const void* b)
    {
        return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    }

    template <typename T> static bool sameStorage(const void* a, const void* b)
    {
        const auto& x = *static_cast<const QList<T>*>(a);
        const auto& y = *static_cast<const QList<T>*>(b);
        return x.size() == y.size() && (x.isEmpty() || x.constData() == y.constData());
    }

    struct Value {
        std::shared_ptr<const void> kept;
        bool (*same)(const void*, const void*);
    };
    std::vector<Value> m_values;
};
