#pragma once

#include <QTest>

// As QVERIFY2, but the message is built only when the check fails. QVERIFY2 builds it either way,
// and a message that drains a program's error output, which a later check reads, or that takes
// and keeps a screenshot, must not run on success.
#define VERIFY_ON_FAILURE(statement, description) \
    do { \
        if (!(statement)) { \
            if (!QTest::qVerify(false, #statement, static_cast<const char *>(description), \
                                __FILE__, __LINE__)) \
                return; \
        } \
    } while (false)
