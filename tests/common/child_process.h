#pragma once

// Kills the child when the test process dies by any means; for QProcess::setChildProcessModifier.
void dieWithTestProcess();
