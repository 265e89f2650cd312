#pragma once

#include <string>

// A claim on a file that the kernel holds for this process and drops when the process ends,
// however it ends. What the file holds, or whether it is a file at all, does not matter, so
// nothing left on disk can keep a later start from claiming it. An orderly end removes the file,
// so that the files made per host window or display do not pile up; a process killed leaves it,
// to no harm.
class InstanceLock
{
public:
    explicit InstanceLock(const std::string &path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True only when another process holds the claim; a path that cannot be opened claims
    // nothing and is held by no one.
    bool heldElsewhere() const { return m_heldElsewhere; }

private:
    std::string m_path;
    int m_descriptor = -1;
    bool m_heldElsewhere = false;
};
