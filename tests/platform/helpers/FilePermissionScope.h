#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Lets a test see file modes as a normal user would.
//
// PermissiveUmask: files are created with exactly the mode the code asks for, so a file
// that relies on the umask for its privacy shows up wide open.
//
// OwnerPermissionsApply: this thread stops bypassing file permissions (root's
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave the effective set while it lives), so a
// file with mode 000 really cannot be opened. Capabilities belong to the thread; the
// permitted set is kept, so the destructor can take them back.
struct PermissiveUmask {
    PermissiveUmask() : old(::umask(0)) {}
    ~PermissiveUmask() { ::umask(old); }
    PermissiveUmask(const PermissiveUmask&) = delete;
    PermissiveUmask& operator=(const PermissiveUmask&) = delete;
    mode_t old;
};

class OwnerPermissionsApply {
public:
    OwnerPermissionsApply()
    {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        __user_cap_header_struct header = m_header;
        m_active = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~OwnerPermissionsApply()
    {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    OwnerPermissionsApply(const OwnerPermissionsApply&) = delete;
    OwnerPermissionsApply& operator=(const OwnerPermissionsApply&) = delete;

    // False when running as root and the capabilities could not be dropped.
    bool ok() const { return ::geteuid() != 0 || m_active; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};
