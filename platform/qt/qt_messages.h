#pragma once

// Qt's own warnings go the way of the program's: to standard error, dropped where it would
// block, so that a full pipe cannot hang the program. Comes before Qt has anything to say.
void sendQtMessagesToStandardError();
