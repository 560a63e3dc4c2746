#include "gui/platform/ShellOpen.h"

#include "core/platform/Error.h"
#include "gui/platform/QtText.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace cobaltern {

void ShellOpen(const std::string& target)
{
    // A target beginning with "-" would be read as one of xdg-open's options.
    const std::string argument = !target.empty() && target[0] == '-' ? "./" + target : target;
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{Q(argument)}))
        throw Error("Could not open \"" + target + "\": the program xdg-open could not be started.");
}

}  // namespace cobaltern
