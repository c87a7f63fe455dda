/*
 * Lets the user browse to a folder, preview its pictures and write them into one yearbook package.
 * showFolder sets the folder, the raw file names and the visible list together, and the preview,
 * the count and the writer work from those raw names, because the list holds only display text.
 * The button asks for a target and for consent, then stores the target and starts the write, which
 * reports its progress and outcome. Messages, confirmations and the choice of target go through
 * replaceable services, with ordinary dialogs as the fallback. The folder tree is created late, so
 * code that uses its model must create it first or test the pointer.
 */
#include "ui/packaging/PackagingWindow.h"

#include "core/ProblemText.h"
#include "core/RawFile.h"
#include "package/PackageFormat.h"
#include "package/PackageWriter.h"
#include "ui/widgets/Controls.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStorageInfo>
#include <algorithm>
#include <iterator>

// The constructor does not set this pointer; the destructor clears it when it refers to the window
// being destroyed.
TFrmMergePictures *FrmMergePictures = nullptr;

namespace {
// One of these beside the program is enough for the classic layout, provided the program folder is
// writable.
constexpr const char *BookNames[] = {yb::SpreadPackageWide, yb::SpreadPackageSmall, yb::FullSizePackage};
// "Yearbook 2.yb" up to this: a folder that holds them all gets no proposal.
constexpr int MaxProposedNames = 1000;
} // namespace

// Services left empty are filled with dialogs, so a caller that supplies all three decides the
// answers itself. exeFolder must end with a slash, because book names are appended to it directly.
TFrmMergePictures::TFrmMergePictures(const QString &exeFolder, Services services, QWidget *parent)
    : QDialog(parent), m_exeFolder(exeFolder), m_services(std::move(services))
{
    // Creates the widgets, so it has to come before everything below that fills or connects them.
    setupUi(this);
    resize(688, 561);
    if (!m_services.showMessage)
        m_services.showMessage = [this](const QString &text) { QMessageBox::information(this, windowTitle(), text); };
    // Only Ok counts as consent; closing the box is a refusal.
    if (!m_services.confirm)
        m_services.confirm = [this](const QString &title, const QString &text) {
            return QMessageBox::question(this, title, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
        };
    (new Anchors(this))->capture();

    // Drives: the mounted file systems, and the home folder first.
    DriveComboBox1->addItem(QDir::homePath(), QDir::homePath());
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // The path is stored as item data as well as text; chooseDrive and showFolderTree read the
        // data.
        if (volume.isValid() && volume.isReady())
            DriveComboBox1->addItem(volume.rootPath(), volume.rootPath());
    }

    // activated is sent for the user's choices only. The setCurrentIndex further down therefore
    // does not call chooseDrive, which would create the tree and list the drive's root.
    connect(DriveComboBox1, &QComboBox::activated, this, &TFrmMergePictures::chooseDrive);
    connect(DirectoryListBox1, &QTreeView::activated, this, [this](const QModelIndex &index) {
        if (m_folders)
            showFolder(m_folders->filePath(index));
    });
    connect(FilterComboBox1, &QComboBox::activated, this, &TFrmMergePictures::chooseFilter);
    connect(FileListBox1, &QListWidget::itemClicked, this, &TFrmMergePictures::FileListBox1Click);
    connect(Button1, &QPushButton::clicked, this, &TFrmMergePictures::Button1Click);

    // The classic layout keeps the books beside a program folder the maker may write to.
    m_classicLayout = QFileInfo(exeFolder).isWritable() &&
                      std::any_of(std::begin(BookNames), std::end(BookNames),
                                  [&](const char *name) { return QFileInfo::exists(exeFolder + QLatin1String(name)); });
    // Depends on m_classicLayout, so it must follow the test above.
    PackageFileName = proposedTarget();
    if (!m_services.chooseTarget)
        m_services.chooseTarget = [this](const QString &proposed) {
            // Replacing is asked by the window itself, which knows which files are the open book's.
            return QFileDialog::getSaveFileName(this, tr("Save the package"), proposed, tr("Yearbook packages (*.yb)"),
                                                nullptr, QFileDialog::DontConfirmOverwrite);
        };
    // The window opens on the current folder.
    const QString start = QDir::currentPath();
    // findData gives -1 when the current folder's volume is not in the list; the box then stays on
    // its first entry, the home folder.
    const int drive = DriveComboBox1->findData(QStorageInfo(start).rootPath());
    if (drive >= 0)
        DriveComboBox1->setCurrentIndex(drive);
    // Fills the picture list without needing the tree, which does not exist yet.
    showFolder(start);
}

void TFrmMergePictures::showEvent(QShowEvent *event)
{
    // Called at every show, but does its work only the first time, when m_folders is still null.
    showFolderTree();
    QDialog::showEvent(event);
}

void TFrmMergePictures::showFolderTree()
{
    // The tree watches the file system and reads its folders' icons on this thread: it is made when
    // the window first shows, not for a viewer whose reader never packs a book.
    if (m_folders)
        return;
    m_folders = new QFileSystemModel(this);
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    // An empty root path makes the model cover the whole file system, so any drive in the box can
    // become the tree's root.
    m_folders->setRootPath(QString());
    DirectoryListBox1->setModel(m_folders);
    // Column 0 is the folder's name; the other columns are of no use for choosing one.
    for (int column = 1; column < m_folders->columnCount(); ++column)
        DirectoryListBox1->hideColumn(column);
    // The root is the chosen drive, while the current item is m_folder, which may lie far below
    // it.
    DirectoryListBox1->setRootIndex(m_folders->index(DriveComboBox1->currentData().toString()));
    DirectoryListBox1->setCurrentIndex(m_folders->index(m_folder));
    // The folders load in the background; bring the current one into view once they are there.
    connect(m_folders, &QFileSystemModel::directoryLoaded, this,
            [this] { DirectoryListBox1->scrollTo(DirectoryListBox1->currentIndex()); });
}

TFrmMergePictures::~TFrmMergePictures()
{
    // The pointer may refer to another window by now, and that one must stay reachable.
    if (::FrmMergePictures == this)
        ::FrmMergePictures = nullptr;
}

QString TFrmMergePictures::proposedTarget() const
{
    // Beside the books a package written under their names would be shown in place of theirs (the
    // full-size one by zoom): there the names start at "Yearbook 2.yb".
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The order of preference is the program folder in the classic layout, then the documents
    // folder if it exists, then the home folder.
    const QString folder = m_classicLayout                ? m_exeFolder
                           : QFileInfo(documents).isDir() ? documents + QLatin1Char('/')
                                                          : QDir::homePath() + QLatin1Char('/');
    // Compared as files and not as text, since the documents folder can be the program folder
    // under another spelling.
    const bool besideBooks = QFileInfo(folder) == QFileInfo(m_exeFolder);
    const QString stem = QFileInfo(QLatin1String(yb::FullSizePackage)).completeBaseName();
    // Number 1 is the plain full-size name, number 2 is "Yearbook 2.yb", and so on up to 999.
    // Beside the books the plain name is never tried.
    for (int n = besideBooks ? 2 : 1; n < MaxProposedNames; ++n) {
        const QString name =
            folder + (n == 1 ? QLatin1String(yb::FullSizePackage) : QStringLiteral("%1 %2.yb").arg(stem).arg(n));
        // exists() follows links and is false for one whose target is gone, so links are tested
        // separately and count as taken.
        if (!QFileInfo(name).exists() && !QFileInfo(name).isSymLink())
            return name;
    }
    // With all names taken the proposal is empty, and the chooser starts without a name.
    return QString();
}

void TFrmMergePictures::chooseDrive(int index)
{
    const QString root = DriveComboBox1->itemData(index).toString();
    // Guarantees that m_folders is set before the next line uses it.
    showFolderTree();
    DirectoryListBox1->setRootIndex(m_folders->index(root));
    showFolder(root);
}

void TFrmMergePictures::chooseFilter(int)
{
    // Lists the same folder again, since showFolder reads the mask from the box each time.
    showFolder(m_folder);
}

QString TFrmMergePictures::currentMask() const
{
    // Entry 1 takes all files and any other state falls back to pictures. fromUtf8 reads up to a
    // zero byte, so both masks must be zero-terminated.
    return QString::fromUtf8(FilterComboBox1->currentIndex() == 1 ? yb::AllFilesMask.data() : yb::PictureMask.data());
}

// File names are bytes and need not be valid UTF-8. Bytes that don't form a sequence are shown as
// \xNN, so the name stays readable. The result is for display only and must not be used to open a
// file.
QString TFrmMergePictures::displayName(const std::string &bytes)
{
    QString out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        // The length of a well-formed UTF-8 sequence starting here, or 0.
        size_t len = p[i] < 0x80 ? 1 : (p[i] >> 5) == 0x6 ? 2 : (p[i] >> 4) == 0xE ? 3 : (p[i] >> 3) == 0x1E ? 4 : 0;
        // Every following byte must have the form 10xxxxxx. Setting len to 0 also ends the loop.
        // For C3 28, C3 announces two bytes, but 28 is no continuation, so the output is \xc3 and
        // then "(".
        if (len > 1 && i + len <= n) {
            for (size_t k = 1; k < len; ++k)
                if ((p[i + k] & 0xC0) != 0x80)
                    len = 0;
        } else if (len > 1) {
            // The name ends before the announced sequence does.
            len = 0;
        }
        // Only one byte is skipped, so the next one gets its own chance to start a valid sequence.
        if (len == 0) {
            out += QStringLiteral("\\x%1").arg(p[i], 2, 16, QLatin1Char('0'));
            ++i;
        } else {
            out += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(len));
            i += len;
        }
    }
    return out;
}

void TFrmMergePictures::showFolder(const QString &folder)
{
    m_folder = folder;
    FileListBox1->clear();
    // m_names and the list rows are filled in the same order, and the preview relies on row i
    // being m_names[i]. Sorting or filtering the list box alone would break that.
    m_names = yb::listPictures(QFile::encodeName(folder).toStdString(), currentMask().toStdString());
    for (const std::string &name : m_names)
        FileListBox1->addItem(displayName(name));
}

// Gives the names as displayed, with escapes for invalid bytes, not the names on disk.
QStringList TFrmMergePictures::listedNames() const
{
    QStringList names;
    for (int i = 0; i < FileListBox1->count(); ++i)
        names << FileListBox1->item(i)->text();
    return names;
}

void TFrmMergePictures::FileListBox1Click()
{
    const QListWidgetItem *item = FileListBox1->currentItem();
    const int row = FileListBox1->currentRow();
    // Protects the index into m_names below when nothing is selected or the row is out of range.
    if (!item || row < 0 || row >= static_cast<int>(m_names.size()))
        return;
    // Opened as the packages are: a name that became a pipe or a device since the listing never blocks.
    std::string why;
    // The path is built from the raw bytes in m_names, so a name that is shown with escapes still
    // opens.
    yb::RawFile raw =
        yb::RawFile::openRead(QFile::encodeName(m_folder).toStdString() + '/' + m_names[size_t(row)], &why);
    QFile file;
    // release hands the descriptor over and AutoCloseHandle makes QFile close it. The file has to
    // outlive the reader that uses it, hence its earlier declaration.
    if (!raw.isOpen() || !file.open(raw.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        m_services.showMessage(tr("Can't show %1: %2").arg(shownName(item->text()), QString::fromStdString(why)));
        return;
    }
    QImageReader reader(&file);
    // A few hundred bytes can claim a picture of gigabytes: refused before decoding.
    const QSize claimed = reader.size();
    // Widened before multiplying: 50000 by 50000 is 2500000000, more than a 32-bit int can hold.
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > MaxPreviewPixels) {
        m_services.showMessage(tr("Can't show %1: the picture is %2 \u00d7 %3 pixels, too large to preview")
                                   .arg(shownName(item->text()))
                                   .arg(claimed.width())
                                   .arg(claimed.height()));
        return;
    }
    const QImage picture = reader.read();
    if (picture.isNull()) {
        // The list and the previous preview stay as they were.
        m_services.showMessage(tr("Can't show %1: %2").arg(shownName(item->text()), reader.errorString()));
        return;
    }
    // Shrunk to fit, keeping its shape; never enlarged.
    const QSize box = Image1->size();
    QPixmap pixmap = QPixmap::fromImage(picture);
    // In a box of 400 by 400, a picture of 1600 by 1200 becomes 400 by 300, while one of 300 by
    // 200 keeps its size.
    if (pixmap.width() > box.width() || pixmap.height() > box.height())
        pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Image1->setPixmap(pixmap);
}

void TFrmMergePictures::CountPictures()
{
    // A count taken before writing, used as the first range of the progress bar; WritePackage
    // replaces it with the writer's own number on success.
    PictureCount = yb::countPictures(m_names);
}

// Each question can end the process before anything has changed: PackageFileName is set only after
// the last consent.
void TFrmMergePictures::Button1Click()
{
    if (FileListBox1->count() == 0) {
        m_services.showMessage(tr("No picture to package"));
        return;
    }
    // The proposal is made afresh each time, because the name used last may exist by now. An empty
    // answer means the user backed out.
    const QString target = m_services.chooseTarget(proposedTarget());
    if (target.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(target);
    if (!m_services.confirm(tr("Package"), tr("DO you want to package up the pictures into %1?").arg(shown)))
        return;
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink()) {
        // Files are compared by identity, so a link or another spelling of an open book's path is
        // recognised. An identity of 0 must match nothing, or two files without one would count as
        // the same.
        const bool openBook = std::any_of(OpenBookPackages.begin(), OpenBookPackages.end(), [&](const QString &p) {
            const std::int64_t id = yb::fileIdentity(QFile::encodeName(p).toStdString());
            return id != 0 && id == yb::fileIdentity(QFile::encodeName(target).toStdString());
        });
        const QString question = openBook ? tr("%1 is a package of the book the viewer shows: its pages and zoom "
                                               "would show the new pictures. Replace it?")
                                          : tr("%1 already exists. Replace it?");
        if (!m_services.confirm(tr("Replace"), question.arg(shown)))
            return;
    }
    PackageFileName = target;
    WritePackage();
}

// Writes m_names from m_folder to PackageFileName and returns true only when the writer reports
// Written. The target must be set and any replacement agreed to beforehand, as nothing is asked
// here.
bool TFrmMergePictures::WritePackage()
{
    CountPictures();
    // A copy, because updating the modal progress dialog processes pending events, and a call to
    // showFolder during the write would replace m_names.
    const std::vector<std::string> names = m_names;
    QStringList leftOut;
    for (const std::string &n : yb::excludedNames(names))
        leftOut << displayName(n);

    QProgressDialog progress(tr("Packaging the pictures..."), tr("Cancel"), 0, PictureCount, this);
    progress.setWindowTitle(tr("Package"));
    progress.setWindowModality(Qt::WindowModal);
    // A write that is expected to finish quickly shows no dialog at all.
    progress.setMinimumDuration(300);
    // Collected during the write and shown after the dialog is gone, so no message box interrupts
    // the writer.
    QStringList problems;
    const yb::WriteResult result = yb::writePackage(
        QFile::encodeName(m_folder).toStdString(), names, QFile::encodeName(PackageFileName).toStdString(),
        [&](yb::Report m) {
            // The arguments can be file names in raw bytes, so they are made printable before the
            // text is composed.
            for (std::string &a : m.args)
                a = displayName(a).toStdString();
            problems << yb::problemText(m);
        },
        [&](std::int32_t done, std::int32_t total, const std::string &name) {
            // The writer's total takes the place of the count used to set up the dialog.
            progress.setMaximum(total);
            progress.setValue(done);
            // done counts finished pages, so 0 of 12 reads "Writing page 1 of 12". At 12 of 12
            // only the saving is left.
            progress.setLabelText(done < total
                                      ? tr("Writing page %1 of %2: %3").arg(done + 1).arg(total).arg(displayName(name))
                                      : tr("Saving the package to disk..."));
            emit pageWritten(done, total);
            // Read last, so a Cancel handled during setValue, or by a receiver of pageWritten,
            // takes effect at this page. False tells the writer to stop.
            return !progress.wasCanceled();
        });
    progress.reset();
    for (const QString &p : problems)
        m_services.showMessage(p);
    // Cancelling gets its own message here; for other failures the collected problems have just
    // been shown.
    if (result.status != yb::WriteStatus::Written) {
        if (result.status == yb::WriteStatus::Cancelled)
            m_services.showMessage(tr("Packaging was cancelled; %1 is unchanged.").arg(PackageFileName));
        return false;
    }
    PictureCount = result.pageCount;
    QString done = tr("%1 pages written to %2 (%3).")
                       .arg(result.pageCount)
                       .arg(PackageFileName, QLocale().formattedDataSize(result.bytes));
    // The name rule is the writer's to apply, but the reader should know what it left out.
    if (!leftOut.isEmpty())
        done += QLatin1Char(' ') +
                tr("Left out %n file(s) whose names contain \"s.\" or \"S.\": %1", nullptr, int(leftOut.size()))
                    .arg(leftOut.join(QStringLiteral(", ")));
    m_services.showMessage(done);
    return true;
}
