#pragma once

#include "book/PageSource.h"
#include "package/PackageReader.h"

#include <QThreadPool>
#include <mutex>

namespace yb {

// A book read from a package on disk (and, for pages shown larger than their picture, from the
// full-size package beside it). Both are held open while the book is read, so a file put in their
// place meanwhile never changes it. A page the reader waits for goes through the page file, one at
// a time, on a worker; pages ahead are read and decoded straight from the package.
class LocalPackageSource : public PageSource
{
    Q_OBJECT
public:
    // pageFile: where a fetched page is put; when empty, pageFileProblem says why there is none.
    LocalPackageSource(QString packagePath, QString zoomPackagePath, QString pageFile, QString pageFileProblem,
                       int maxPages, QObject *parent = nullptr);
    ~LocalPackageSource() override;

    void open(CancelToken token, Opened done) override;
    void page(int index, CancelToken token, PageDone done) override;
    PageAnswer pageNow(int index, bool fullSize) override;
    PageCache::Loader decoderAhead(int index, QSize size) const override;
    PageCache::Loader decoderOf(const QByteArray &bytes, int index, QSize size) const override;
    std::function<std::optional<QByteArray>(int index)> reader() const override;
    bool keepsPlace() const override { return m_keepsPlace; }
    // A downloaded package is read like a local one, but the reader's place in it is not kept.
    void setKeepsPlace(bool keeps) { m_keepsPlace = keeps; }
    const OpenPackage &package() const { return m_package; }

private:
    // Fetches a page through the page file and reads it back (the page file is gone afterwards).
    PageAnswer fetchThroughPageFile(const OpenPackage &package, int index);

    QString m_path, m_zoomPath, m_pageFile, m_pageFileProblem;
    int m_maxPages;
    OpenPackage m_package, m_zoomPackage;
    bool m_keepsPlace = true;
    QThreadPool m_fetches;      // one thread: the page file holds one page at a time
    std::mutex m_pageFileInUse; // and the page actions' fetches wait for it
};

} // namespace yb
