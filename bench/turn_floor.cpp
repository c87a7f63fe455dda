// The floor of a page turn for any Qt widget program on this display: every page of the book is
// decoded and scaled to its place before the window shows, so a key only paints the next two
// pictures. Measured from outside as the viewer is, it tells how much of a turn is the display's.
//
// Usage: turn_floor PACKAGE   (a window filling the screen's available area; Right/Left turn, Escape quits)
#include "package/PackageReader.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <vector>

namespace {

class Floor : public QWidget
{
public:
    Floor(std::vector<QImage> pages, QRect left, QRect right)
        : m_pages(std::move(pages)), m_left(left), m_right(right)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(215, 228, 242));
        p.drawImage(m_left.topLeft(), m_pages[size_t(m_at)]);
        if (m_at + 1 < int(m_pages.size()))
            p.drawImage(m_right.topLeft(), m_pages[size_t(m_at) + 1]);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        const int last = (int(m_pages.size()) - 1) / 2 * 2;
        if (e->key() == Qt::Key_Right)
            m_at = std::min(m_at + 2, last);
        else if (e->key() == Qt::Key_Left)
            m_at = std::max(m_at - 2, 0);
        else if (e->key() == Qt::Key_Escape)
            close();
        update();
    }

private:
    std::vector<QImage> m_pages;
    QRect m_left, m_right;
    int m_at = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: turn_floor PACKAGE\n");
        return 2;
    }
    const yb::OpenInfo info = yb::openYearbook(argv[1], {}, 100000);
    if (!info.opened) {
        std::fprintf(stderr, "turn_floor: %s is not a package\n", argv[1]);
        return 1;
    }
    // Two pages side by side above a bar as thick as the viewer's, their aspect kept.
    const QRect area = app.primaryScreen()->availableGeometry();
    const QSize slot(area.width() / 2, area.height() - 24);
    std::vector<QImage> pages;
    for (int i = 0; i < info.pageCount; ++i) {
        const yb::PageBytes b = yb::readPageBytes(argv[1], i, 1LL << 30);
        QImage page = QImage::fromData(reinterpret_cast<const uchar *>(b.bytes.data()), int(b.bytes.size()));
        pages.push_back(page.scaled(slot, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32));
    }
    const QSize page = pages.front().size();
    const int x = (area.width() - 2 * page.width()) / 2, y = (slot.height() - page.height()) / 2;
    Floor w(std::move(pages), QRect(QPoint(x, y), page), QRect(QPoint(x + page.width(), y), page));
    w.setGeometry(area);
    w.show();
    return app.exec();
}
