/*
 * Checks how values of many stored kinds read back through the typed getters, and what the setters
 * leave in the store. Each test builds its own FakeDefaults, reads and writes through its
 * `defaults`, and uses its `storage` to see what was saved or to make writes fail. The
 * parameterized suite runs the getters on one key per case, all from the same map. The plain tests
 * after it cover number ranges, string arrays, setters, refused values and failed writes.
 */
#include "platform/UserDefaults.h"
#include "support/FakeUserDefaultsStorage.h"

#include <gtest/gtest.h>

#include <QPoint>

#include <cmath>
#include <limits>

namespace {

// The keys tie this map to the GetterCase rows, so rename both together: a row whose key is not
// here tests an absent value. `mixed_array` has no row and serves the string array test alone.
QVariantMap storedKinds()
{
    return {
        {"bool_true", QVariant(true)},
        {"bool_false", QVariant(false)},
        {"int", QVariant::fromValue<qlonglong>(42)},
        {"int_zero", QVariant::fromValue<qlonglong>(0)},
        {"float", QVariant::fromValue(0.5f)},
        {"double", QVariant(2.75)},
        {"string", QVariant(QStringLiteral("hello"))},
        {"string_true", QVariant(QStringLiteral("true"))},
        {"string_YES", QVariant(QStringLiteral("YES"))},
        {"string_1", QVariant(QStringLiteral("1"))},
        {"string_num", QVariant(QStringLiteral("17.9"))},
        {"data", QVariant(QByteArray("{\"a\":1}"))},
        {"json_as_string", QVariant(QStringLiteral("{\"a\":1}"))},
        {"date", QVariant(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC))},
        {"array", QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})},
        {"mixed_array", QVariant(QVariantList{QStringLiteral("a"), QVariant::fromValue<qlonglong>(1)})},
        {"dict", QVariant(QVariantMap{{"k", QVariant(true)}})},
    };
}

struct GetterCase {
    const char* key;
    // nullopt where string() must give no value at all, as for data, dates and containers; numbers
    // and booleans do have a text form.
    std::optional<QString> string;
    // Not derived from `integer`: 0.5 is true though its integer is 0, and the text "YES" is true
    // though it reads as 0.
    bool boolean;
    // Fractions are cut off, not rounded: 2.75 gives 2 and the text "17.9" gives 17.
    qint64 integer;
    double number;
    // This flag and the three below say only whether the getter gives a value; the contents are
    // not compared.
    bool hasData;
    bool hasDate;
    bool hasArray;
    bool hasDictionary;
};

class UserDefaultsGetters : public ::testing::TestWithParam<GetterCase> {};

TEST_P(UserDefaultsGetters, CoerceEachStoredKind)
{
    FakeDefaults f(storedKinds());
    const GetterCase& c = GetParam();
    const QString key = QString::fromLatin1(c.key);
    EXPECT_EQ(f.defaults->string(key), c.string) << c.key;
    EXPECT_EQ(f.defaults->boolValue(key), c.boolean) << c.key;
    EXPECT_EQ(f.defaults->integer(key), c.integer) << c.key;
    EXPECT_DOUBLE_EQ(f.defaults->doubleValue(key), c.number) << c.key;
    // 17.9 has no exact float, so the expected double is narrowed the same way before the
    // comparison.
    EXPECT_FLOAT_EQ(f.defaults->floatValue(key), float(c.number)) << c.key;
    EXPECT_EQ(f.defaults->data(key).has_value(), c.hasData) << c.key;
    EXPECT_EQ(f.defaults->date(key).has_value(), c.hasDate) << c.key;
    EXPECT_EQ(f.defaults->array(key).has_value(), c.hasArray) << c.key;
    EXPECT_EQ(f.defaults->dictionary(key).has_value(), c.hasDictionary) << c.key;
    // A stored value counts as present even when most getters give nothing for it. The key is
    // compared as a QLatin1String because == on two char pointers would compare addresses.
    EXPECT_EQ(f.defaults->hasObject(key), QString::fromLatin1(c.key) != QLatin1String("absent")) << c.key;
}

// The key becomes the test's name, so keys must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, UserDefaultsGetters,
    ::testing::Values(
        //          key             string        bool   int  number data   date   array  dict
        GetterCase{"bool_true", QStringLiteral("1"), true, 1, 1.0, false, false, false, false},
        GetterCase{"bool_false", QStringLiteral("0"), false, 0, 0.0, false, false, false, false},
        GetterCase{"int", QStringLiteral("42"), true, 42, 42.0, false, false, false, false},
        GetterCase{"int_zero", QStringLiteral("0"), false, 0, 0.0, false, false, false, false},
        GetterCase{"float", QStringLiteral("0.5"), true, 0, 0.5, false, false, false, false},
        GetterCase{"double", QStringLiteral("2.75"), true, 2, 2.75, false, false, false, false},
        GetterCase{"string", QStringLiteral("hello"), false, 0, 0.0, false, false, false, false},
        GetterCase{"string_true", QStringLiteral("true"), true, 0, 0.0, false, false, false, false},
        GetterCase{"string_YES", QStringLiteral("YES"), true, 0, 0.0, false, false, false, false},
        GetterCase{"string_1", QStringLiteral("1"), true, 1, 1.0, false, false, false, false},
        GetterCase{"string_num", QStringLiteral("17.9"), true, 17, 17.9, false, false, false, false},
        GetterCase{"data", std::nullopt, false, 0, 0.0, true, false, false, false},
        // The same JSON stored as a string is not data.
        GetterCase{"json_as_string", QStringLiteral("{\"a\":1}"), false, 0, 0.0, false, false, false, false},
        GetterCase{"date", std::nullopt, false, 0, 0.0, false, true, false, false},
        GetterCase{"array", std::nullopt, false, 0, 0.0, false, false, true, false},
        GetterCase{"dict", std::nullopt, false, 0, 0.0, false, false, false, true},
        GetterCase{"absent", std::nullopt, false, 0, 0.0, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.key); });

// A number no integer (or float) can hold reads as a mistyped value does, instead of
// being cast (undefined behaviour) into whatever bits come out.
TEST(UserDefaults, NumbersBeyondTheRangeReadAsZero)
{
    // The two ranges are judged apart. 2^63 is one past the largest qint64, so the integer is 0,
    // yet a float holds it exactly; -2^63 is the smallest qint64 and is kept. 1e300 is beyond
    // both, so the float reads 0 and not infinity. Numbers in strings follow the same limits.
    struct Case {
        QVariant stored;
        qint64 integer;
        float single;
    } cases[] = {
        {QVariant(1e300), 0, 0.0f},
        {QVariant(-1e300), 0, 0.0f},
        {QVariant(0x1p63), 0, 0x1p63f},
        {QVariant(-0x1p63), std::numeric_limits<qint64>::min(), float(-0x1p63)},
        {QVariant(9.2e18), qint64(9.2e18), 9.2e18f},
        {QVariant(QStringLiteral("1e300")), 0, 0.0f},
        {QVariant(QStringLiteral("9.3e18")), 0, 9.3e18f},
        {QVariant(QStringLiteral("-12.7")), -12, -12.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        FakeDefaults f({{"n", c.stored}});
        EXPECT_EQ(f.defaults->integer("n"), c.integer);
        EXPECT_FLOAT_EQ(f.defaults->floatValue("n"), c.single);
    }
}

// One element that is not a string refuses the whole array instead of being skipped, and a lone
// string is not wrapped into a list.
TEST(UserDefaults, StringArrayNeedsOnlyStrings)
{
    FakeDefaults f(storedKinds());
    EXPECT_EQ(f.defaults->stringArray("array"), QStringList({"a", "b"}));
    EXPECT_FALSE(f.defaults->stringArray("mixed_array").has_value());
    EXPECT_FALSE(f.defaults->stringArray("string").has_value());
}

TEST(UserDefaults, SettersWriteTheStoreOnEveryAssignmentWithTheirKind)
{
    FakeDefaults f;
    f.defaults->setBool("b", true);
    f.defaults->setFloat("f", 0.25f);
    f.defaults->setDouble("d", 1.5);
    f.defaults->setInteger("i", 7);
    f.defaults->setString("s", "x");
    // The same value again must still be saved, which makes seven saves for six keys.
    f.defaults->setString("s", "x");
    f.defaults->setStringArray("a", {"p", "q"});
    EXPECT_EQ(f.storage->saveCount, 7);
    EXPECT_EQ(f.storage->stored.value("b").metaType().id(), QMetaType::Bool);
    // A float must stay a float in the store, not be widened to double.
    EXPECT_EQ(f.storage->stored.value("f").metaType().id(), QMetaType::Float);
    EXPECT_EQ(f.storage->stored.value("d").metaType().id(), QMetaType::Double);
    EXPECT_EQ(f.storage->stored.value("i").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(f.storage->stored.value("a").toList().size(), 2);

    f.defaults->remove("s");
    EXPECT_FALSE(f.storage->stored.contains("s"));
    // Counted after the first removal, so the check below sees only the removal of the absent key,
    // which must not save.
    const int saves = f.storage->saveCount;
    f.defaults->remove("never-there");
    EXPECT_EQ(f.storage->saveCount, saves);
}

TEST(UserDefaults, SetObjectRefusesUnstorableValuesAndKeepsTheOldOne)
{
    FakeDefaults f;
    f.defaults->setString("k", "old");
    // A QPoint is refused without touching the key, whereas the invalid QVariant further down
    // removes it.
    f.defaults->setObject("k", QVariant::fromValue(QPoint(1, 2)));
    EXPECT_EQ(f.defaults->string("k"), QStringLiteral("old"));
    f.defaults->setObject("k", QVariant());
    EXPECT_FALSE(f.defaults->hasObject("k"));
}

TEST(UserDefaults, AFailedWriteIsReported)
{
    FakeDefaults f;
    // Set before the write, so that setBool is the call that fails.
    f.storage->failWrites = true;
    f.defaults->setBool("k", true);
    EXPECT_FALSE(f.defaults->lastWriteSucceeded());
    // The value is still in effect for this run.
    EXPECT_TRUE(f.defaults->boolValue("k"));
}

} // namespace
