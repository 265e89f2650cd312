/*
 * Forwards each platform service to the code that does the work: file calls to PosixFiles, error
 * lines to free functions, and dialogs, termination requests and the wait pointer to whatever
 * widgets() returns. A derived class supplies that object; it is asked for anew on each call and
 * not kept here.
 */
#include "posix_platform.h"

#include "exit_status.h"

#include "posix_files.h"
#include "setup_view.h"
#include "standard_streams.h"
#include "widget_services.h"

std::string PosixPlatform::programDirectory() const
{
    return PosixFiles::programDirectory();
}

char PosixPlatform::pathSeparator() const
{
    return PosixFiles::PathSeparator;
}

FileRead PosixPlatform::readFile(const std::string &path,
                                 const std::function<bool(std::string_view)> &take) const
{
    return PosixFiles::read(path, take);
}

std::string PosixPlatform::replaceFile(const std::string &path, std::string_view bytes)
{
    return PosixFiles::replace(path, bytes);
}

void PosixPlatform::showMessage(const std::string &title, const std::string &text, MessageIcon icon)
{
    widgets().showMessage(title, text, icon);
}

void PosixPlatform::printError(const std::string &text)
{
    printErrorLine(text);
}

void PosixPlatform::printForTerminal(const std::string &line)
{
    printForTerminalLine(line);
}

void PosixPlatform::onTerminationRequest(std::function<void()> handler)
{
    widgets().onTerminationRequest(std::move(handler));
}

void PosixPlatform::setWaitPointer(bool waiting)
{
    widgets().setWaitPointer(waiting);
}

std::unique_ptr<SetupView> PosixPlatform::createSetupView(frmConfig &dialog)
{
    return widgets().createSetupView(dialog);
}

int PosixPlatform::endingStatus(int status)
{
    // The failure text doubles as the flag: empty lets the status through unchanged, anything else
    // replaces even a status of 0 with ExitNoDisplay.
    if (widgets().loopFailure().empty())
        return status;
    printError(widgets().loopFailure());
    return ExitNoDisplay;
}
