#pragma once

#include "ui_PackagingWindow.h"

#include <QDialog>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

class QFileSystemModel;

// "Merge pictures": writes a yearbook package from a folder of page pictures, in the order the file
// list shows them, where the maker chooses. What is proposed never exists yet, and is never one of the
// books beside the program (the classic layout, a build folder); an existing package is replaced only
// after a question that names it.
class TFrmMergePictures : public QDialog, public Ui::FrmMergePictures
{
    Q_OBJECT
public:
    struct Services
    {
        std::function<void(const QString &)> showMessage;
        std::function<bool(const QString &title, const QString &text)> confirm; // OK = true
        // Where to save the package, the proposed name first; empty: cancelled. It does not ask
        // about replacing a file: the window does, naming it.
        std::function<QString(const QString &proposed)> chooseTarget;
    };

    explicit TFrmMergePictures(const QString &exeFolder, Services services = {}, QWidget *parent = nullptr);
    ~TFrmMergePictures() override;

    // What is proposed until the maker chooses, then what was written last.
    QString PackageFileName;
    int PictureCount = 0;
    // The packages of the book the viewer shows: replacing one is said to change that book.
    QStringList OpenBookPackages;
    // The books sit beside the program (a build folder): other names are proposed there.
    bool classicLayout() const { return m_classicLayout; }
    // A package name that exists nowhere yet, in the exe folder (classic layout) or the documents folder.
    QString proposedTarget() const;

    // The folder the file list shows.
    QString folder() const { return m_folder; }
    void showFolder(const QString &folder);
    QStringList listedNames() const;

    void CountPictures();
    // Writes the package with a progress dialog; true when it was written.
    bool WritePackage();

    // The names the list shows, as the file system has them (bytes, which need not be UTF-8).
    const std::vector<std::string> &listedFileNames() const { return m_names; }
    // A name for the reader: its UTF-8 as is, any other byte as \xNN.
    static QString displayName(const std::string &bytes);

    // Pictures the preview refuses to decode; an installation may change it.
    qint64 MaxPreviewPixels = 100'000'000;

public slots:
    void FileListBox1Click();
    void Button1Click();

signals:
    // Before each page's data is written (the progress dialog's Cancel is honoured right after).
    void pageWritten(int done, int total);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showFolderTree();
    bool m_classicLayout = false;
    QString m_exeFolder;
    void chooseDrive(int index);
    void chooseFilter(int index);
    QString currentMask() const;

    Services m_services;
    QFileSystemModel *m_folders = nullptr; // made when the window first shows
    QString m_folder;
    std::vector<std::string> m_names;
};

extern TFrmMergePictures *FrmMergePictures;
