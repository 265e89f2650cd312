/*
 * Formats each message Qt logs by Qt's own pattern, then passes it on as one line in the local
 * encoding to the program's error output.
 */
#include "qt_messages.h"

#include "standard_streams.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace {

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Honours QT_MESSAGE_PATTERN, as Qt's own handler does.
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    writeErrorLine({line.constData(), std::size_t(line.size())});
}

} // namespace

void sendQtMessagesToStandardError()
{
    qInstallMessageHandler(writeMessage);
}
