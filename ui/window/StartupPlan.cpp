#include "ui/window/StartupPlan.h"

#include "core/Messages.h"
#include "core/PageFile.h"
#include "core/ProblemText.h"
#include "core/RawFile.h"
#include "package/PackageFormat.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int SmallScreenWidth = 800;
constexpr QSize WideWindow(1026, 768); // two pages of 513
constexpr QSize WebSourceWindow(800, 600);

std::string bytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The first of the folders that holds name; the executable's folder first, so a build folder and the
// classic layout stay as they were. When none holds it, the name next to the executable.
QString findBook(const StartupInputs &in, const char *name)
{
    for (const QString &folder : QStringList(in.exeFolder) + in.dataFolders)
        if (QFileInfo(folder + QLatin1String(name)).isFile())
            return folder + QLatin1String(name);
    return in.exeFolder + QLatin1String(name);
}

} // namespace

StartupPlan planStartup(const StartupInputs &in)
{
    StartupPlan plan;
    // Downloads go to TEMP only when no other user can plant files there; otherwise, and without
    // TEMP, to the user's private folder. Never to the root folder.
    plan.tempDir = QFile::decodeName(QByteArray::fromStdString(
        yb::privateDownloadFolder(bytes(in.temp.value_or(QString())), bytes(in.privateFolder))));

    if (in.screenSize.width() <= SmallScreenWidth) {
        plan.windowSize = in.screenSize;
        plan.packagePath = findBook(in, yb::SpreadPackageSmall);
        plan.turnStep = 20;
    } else {
        plan.windowSize = WideWindow;
        plan.packagePath = findBook(in, yb::SpreadPackageWide);
        plan.turnStep = 30;
    }
    if (in.pageSource >= 3) {
        plan.windowSize = WebSourceWindow;
        plan.turnStep = 20;
    }
    plan.zoomPackagePath = findBook(in, yb::FullSizePackage);

    if (in.arguments.isEmpty()) {
        plan.noBook =
            in.pageSource == 1 && !QFileInfo::exists(plan.packagePath) && !QFileInfo::exists(plan.zoomPackagePath);
        // The packages found, each standing in for the other when one is missing.
        if (!QFileInfo::exists(plan.zoomPackagePath)) {
            plan.zoomPackagePath = plan.packagePath;
            plan.zoomShown = false;
        } else if (!QFileInfo::exists(plan.packagePath)) {
            plan.packagePath = plan.zoomPackagePath;
        }
        return plan;
    }
    // A book named on the command line is the only book shown: its own pages at full size for zoom
    // unless a full-size package is named too, and never the sample next to the executable.
    plan.packagePath = in.arguments.first();
    plan.zoomPackagePath = in.arguments.size() > 1 ? in.arguments.last() : plan.packagePath;
    if (plan.zoomPackagePath != plan.packagePath) {
        std::string why;
        if (!yb::RawFile::openRead(bytes(plan.zoomPackagePath), &why).isOpen()) {
            plan.problems << yb::problemText(yb::msg::cantOpenPackage(bytes(plan.zoomPackagePath), why));
            plan.zoomPackagePath = plan.packagePath;
        }
    }
    return plan;
}
