#pragma once

#include <string>
#include <sys/types.h>

// A claim on a file that the kernel holds for this process and drops when the process ends,
// however it ends. What the file holds does not matter, so nothing left on disk can keep a later
// start from claiming it. An orderly end removes the file, so that the files made per display do
// not pile up; a process killed leaves it, to no harm.
//
// Only a regular file of the given owner counts, opened without following a link and readable
// by that owner alone: whoever else can write to the folder can neither make the claim go
// where a link leads nor keep it from being taken, and nobody else can hold it. The file is
// made only by its owner.
class InstanceLock
{
public:
    InstanceLock(const std::string &path, uid_t owner);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True only when another process holds the claim; a path that cannot be opened claims
    // nothing and is held by no one.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // What was found at the path instead of a file that counts, in a few words; empty when the
    // path held such a file or nothing, or could not be opened.
    const std::string &refusal() const { return m_refusal; }

private:
    std::string m_path;
    int m_descriptor = -1;
    bool m_heldElsewhere = false;
    std::string m_refusal;
};
