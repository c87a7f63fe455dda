/*
 * The dialog that turns a folder of pictures into a package. Choosing a drive, folder or filter
 * leads to showFolder, which remembers the folder and refills the file list; that list is then the
 * source for the preview, the count and the package itself. Packaging hands the listed names to
 * yb::writePackage in their shown order, with callbacks that drive a progress dialog and collect
 * problems. Messages and questions go through m_services, so a caller can supply its own.
 */
#include "Unit3.h"

#include "Controls.h"
#include "PackageWriter.h"

#include <QDir>
#include <QFileSystemModel>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStorageInfo>

TFrmMergePictures *FrmMergePictures = nullptr;

TFrmMergePictures::TFrmMergePictures(const QString &exeFolder, Services services, QWidget *parent)
    : QDialog(parent), m_services(std::move(services))
{
    setupUi(this);
    resize(688, 561);
    // Services left empty get message boxes. This comes before anything can use them, as the other
    // methods call them without checking.
    if (!m_services.showMessage)
        m_services.showMessage = [this](const QString &text) { QMessageBox::information(this, windowTitle(), text); };
    if (!m_services.confirm)
        m_services.confirm = [this](const QString &title, const QString &text) {
            return QMessageBox::question(this, title, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
        };
    (new Anchors(this))->capture();

    // Drives: the mounted file systems, and the home folder first.
    DriveComboBox1->addItem(QDir::homePath(), QDir::homePath());
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            DriveComboBox1->addItem(volume.rootPath(), volume.rootPath());
    }

    m_folders = new QFileSystemModel(this);
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_folders->setRootPath(QString());
    DirectoryListBox1->setModel(m_folders);
    for (int column = 1; column < m_folders->columnCount(); ++column)
        DirectoryListBox1->hideColumn(column);

    connect(DriveComboBox1, &QComboBox::activated, this, &TFrmMergePictures::chooseDrive);
    connect(DirectoryListBox1, &QTreeView::activated, this,
            [this](const QModelIndex &index) { showFolder(m_folders->filePath(index)); });
    connect(FilterComboBox1, &QComboBox::activated, this, &TFrmMergePictures::chooseFilter);
    connect(FileListBox1, &QListWidget::itemClicked, this, &TFrmMergePictures::FileListBox1Click);
    connect(Button1, &QPushButton::clicked, this, &TFrmMergePictures::Button1Click);

    // No separator is added, so exeFolder must end in one: "/opt/yb/" gives "/opt/yb/Yearbook.yb".
    PackageFileName = exeFolder + QStringLiteral("Yearbook.yb");
    // Like the classic file controls, the window opens on the current folder.
    const QString start = QDir::currentPath();
    // findData gives -1 when the file system of the current folder is not in the list; the home
    // folder, added first, then stays selected.
    const int drive = DriveComboBox1->findData(QStorageInfo(start).rootPath());
    if (drive >= 0)
        DriveComboBox1->setCurrentIndex(drive);
    DirectoryListBox1->setRootIndex(m_folders->index(DriveComboBox1->currentData().toString()));
    DirectoryListBox1->setCurrentIndex(m_folders->index(start));
    // The folders load in the background; bring the current one into view once they are there.
    connect(m_folders, &QFileSystemModel::directoryLoaded, this,
            [this] { DirectoryListBox1->scrollTo(DirectoryListBox1->currentIndex()); });
    // Setting an index from code doesn't emit activated, so the file list has to be filled
    // directly.
    showFolder(start);
}

TFrmMergePictures::~TFrmMergePictures()
{
    // Cleared only while it points at this dialog, so destroying one dialog doesn't lose another
    // that took its place.
    if (::FrmMergePictures == this)
        ::FrmMergePictures = nullptr;
}

void TFrmMergePictures::chooseDrive(int index)
{
    const QString root = DriveComboBox1->itemData(index).toString();
    DirectoryListBox1->setRootIndex(m_folders->index(root));
    showFolder(root);
}

// The index isn't needed: showFolder asks currentMask, which reads the filter box itself.
void TFrmMergePictures::chooseFilter(int)
{
    showFolder(m_folder);
}

QString TFrmMergePictures::currentMask() const
{
    // Index 1 means all files; any other, even -1 for no selection, gives the picture mask.
    // Passing data() alone works because both masks are views of whole string literals and so end
    // in a null.
    return QString::fromUtf8(FilterComboBox1->currentIndex() == 1 ? yb::AllFilesMask.data() : yb::PictureMask.data());
}

void TFrmMergePictures::showFolder(const QString &folder)
{
    // The preview and the package join the listed names to this folder, so it must change together
    // with the list.
    m_folder = folder;
    FileListBox1->clear();
    for (const std::string &name : yb::listPictures(folder.toStdString(), currentMask().toStdString()))
        FileListBox1->addItem(QString::fromStdString(name));
}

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
    if (!item)
        return;
    QImageReader reader(QDir(m_folder).filePath(item->text()));
    const QImage picture = reader.read();
    if (picture.isNull()) {
        // The list and the previous preview stay as they were.
        m_services.showMessage(tr("Can't show %1: %2").arg(item->text(), reader.errorString()));
        return;
    }
    // Shrunk to fit, keeping its shape; never enlarged.
    const QSize box = Image1->size();
    QPixmap pixmap = QPixmap::fromImage(picture);
    // An 800x600 picture in a 400x400 box becomes 400x300, while one of 200x100 keeps its size.
    if (pixmap.width() > box.width() || pixmap.height() > box.height())
        pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Image1->setPixmap(pixmap);
}

void TFrmMergePictures::CountPictures()
{
    std::vector<std::string> names;
    for (const QString &n : listedNames())
        names.push_back(n.toStdString());
    // Can be less than the number of names shown, as the list also holds those the name rule
    // leaves out.
    PictureCount = yb::countPictures(names);
}

void TFrmMergePictures::Button1Click()
{
    if (FileListBox1->count() == 0) {
        m_services.showMessage(tr("No picture to package"));
        return;
    }
    if (m_services.confirm(tr("Package"), tr("DO you want to package up")))
        WritePackage();
}

bool TFrmMergePictures::WritePackage()
{
    // Counted first, because the progress dialog below takes its maximum from PictureCount.
    CountPictures();
    std::vector<std::string> names;
    for (const QString &n : listedNames())
        names.push_back(n.toStdString());

    QProgressDialog progress(tr("Packaging the pictures..."), tr("Cancel"), 0, PictureCount, this);
    progress.setWindowTitle(tr("Package"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // Gathered during the run and shown after the progress dialog is reset, so no message box
    // interrupts the writing.
    QStringList problems;
    const yb::WriteResult result = yb::writePackage(
        m_folder.toStdString(), names, PackageFileName.toStdString(),
        [&](const std::string &m) { problems << QString::fromStdString(m); },
        [&](std::int32_t done, std::int32_t total, const std::string &name) {
            progress.setMaximum(total);
            // With a modal progress dialog setValue also processes events, which lets a click on
            // Cancel arrive before wasCanceled is asked below.
            progress.setValue(done);
            progress.setLabelText(
                done < total
                    ? tr("Writing page %1 of %2: %3").arg(done + 1).arg(total).arg(QString::fromStdString(name))
                    : tr("Saving the package to disk..."));
            emit pageWritten(done, total);
            return !progress.wasCanceled();
        });
    progress.reset();
    for (const QString &p : problems)
        m_services.showMessage(p);
    if (result.status != yb::WriteStatus::Written) {
        // writePackage reports nothing on a cancel, so the message for it is made here.
        if (result.status == yb::WriteStatus::Cancelled)
            m_services.showMessage(tr("Packaging was cancelled; %1 is unchanged.").arg(PackageFileName));
        return false;
    }
    PictureCount = result.pageCount;
    m_services.showMessage(tr("%1 pages written to %2 (%3).")
                               .arg(result.pageCount)
                               .arg(PackageFileName, QLocale().formattedDataSize(result.bytes)));
    return true;
}
