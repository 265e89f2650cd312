// A screenshot of one output in its own pixels from KWin's ScreenShot2 on the session bus,
// written to standard output as PPM:
//     velmora_kwin_shot OUTPUT [--cursor] KWin gives it to any
// client when started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1, and only while it composites
// with OpenGL; it answers nothing while the screen is locked.
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <thread>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QVariantMap options;
    options.insert(QStringLiteral("include-cursor"),
                   arguments.removeAll(QStringLiteral("--cursor")) > 0);
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: velmora_kwin_shot OUTPUT [--cursor]\n");
        return 2;
    }
    options.insert(QStringLiteral("native-resolution"), true);

    int pipe[2];
    if (::pipe(pipe) != 0)
        return 1;
    QByteArray data;
    // KWin writes the pixels after its answer; a pipe holds far fewer.
    std::thread reader([&] {
        char chunk[1 << 16];
        for (ssize_t got; (got = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
            data.append(chunk, got);
    });
    // The message holds a copy of the pipe's end, which must be gone for the read to end.
    const QDBusMessage reply = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureScreen"));
        QVariantList callArguments;
        callArguments << arguments.first() << options
                      << QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1]));
        call.setArguments(callArguments);
        ::close(pipe[1]);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    }();
    reader.join();
    ::close(pipe[0]);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        std::fprintf(stderr, "no screenshot: %s\n", qPrintable(reply.errorMessage()));
        return 1;
    }
    const QVariantMap result = qdbus_cast<QVariantMap>(reply.arguments().first());
    const int width = result.value(QStringLiteral("width")).toInt();
    const int height = result.value(QStringLiteral("height")).toInt();
    const int stride = result.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(result.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height) {
        std::fprintf(stderr, "a screenshot of %d x %d in %lld bytes\n", width, height,
                     static_cast<long long>(data.size()));
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar *>(data.constData()), width, height, stride,
                       format);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)
        || !image.convertToFormat(QImage::Format_RGB32).save(&out, "PPM"))
        return 1;
    return 0;
}
