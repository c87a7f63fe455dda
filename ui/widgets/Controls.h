#pragma once

#include "book/WipePlayer.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QWidget>
#include <vector>

// Hourglass for the life of an action; put back on every way out.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Places a window (a question, the zoom) centred over another and within that one's screen, before
// it is shown: it comes up over the viewer wherever the viewer stands, not where the window manager
// puts new windows.
void centreOver(QWidget *window, const QWidget *over);

// A page picture shown stretched to the widget, as the main window's page images are. The picture
// is kept at device pixels, so pages stay sharp on high-DPI screens.
class PageImage : public QWidget
{
    Q_OBJECT
public:
    explicit PageImage(QWidget *parent = nullptr);

    const QImage &picture() const { return m_picture; }
    bool hasPicture() const { return !m_picture.isNull(); }
    void setPicture(const QImage &picture);
    void clearPicture();
    // Hands the picture over, leaving none.
    QImage takePicture();
    // The picture to draw on; an image without one first gets a blank white bitmap of its own size.
    QImage &canvas();
    // Device pixels of a picture that fills this widget.
    QSize deviceSize() const;
    // Drawings painted over the picture (a wipe's frame) until they are replaced or cleared.
    void setLayers(std::vector<yb::PaintLayer> layers);
    void clearLayers();
    const std::vector<yb::PaintLayer> &layers() const { return m_layers; }
    // Shown smaller than its picture, the picture is filtered down to the widget's device pixels
    // (kept for that size, so panning and repaints cost nothing) instead of sampled pixel by pixel,
    // which drops thin strokes of small print; shown larger, it is drawn with bilinear filtering.
    void setSmoothScaling(bool smooth);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
    QImage m_scaled; // m_picture filtered down to the device size, when smooth scaling is on
    std::vector<yb::PaintLayer> m_layers;
    bool m_smooth = false;
};

// A label that reports clicks, mouse moves over it and the mouse leaving it (plain labels ignore them).
class ClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickLabel(QWidget *parent = nullptr);

    // A command of the bar: reached with Tab, pressed with Space or Enter, and a button to
    // assistive technology; it looks as before, with a focus frame while it has the focus.
    void setCommand(bool command);
    bool isCommand() const { return m_command; }
    // The keys held with the click being reported (none outside clicked()).
    Qt::KeyboardModifiers clickModifiers() const { return m_clickModifiers; }

signals:
    void clicked();
    void mouseMoved();
    void mouseLeft();
    void mousePressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_command = false;
    Qt::KeyboardModifiers m_clickModifiers;
};

// A combo box that says when its list closes (picked or not) and which key was released in it.
// The page-number list: item i is the text of number first + i, made when asked for, so a book of
// a hundred thousand pages costs no more than one of ten.
class PageNumberModel : public QAbstractListModel
{
public:
    explicit PageNumberModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    void setPages(qint64 first, int count);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    qint64 m_first = 0;
    int m_count = 0;
};

class CloseUpComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CloseUpComboBox(QWidget *parent = nullptr);
    void hidePopup() override;

signals:
    void closeUp();
    void keyUp(int key);

protected:
    // Key releases in the editor of an editable box reach the box too, since the editor ignores them.
    void keyReleaseEvent(QKeyEvent *event) override;
};

// A scroll area that leaves the wheel to its owner: the zoom window scrolls by its own rule.
class WheelScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

signals:
    void wheelTurned(int delta);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// Keeps the children of a widget where their anchors say when it is resized: a child anchored to
// the right (or bottom) keeps its distance from that edge, one anchored to both sides stretches,
// one anchored to neither keeps its centre at the same fraction of the parent. Anchors are read
// from each child's "anchors" property (children without one are left alone); the design is what
// the children look like when capture() runs.
class Anchors : public QObject
{
    Q_OBJECT
public:
    explicit Anchors(QWidget *parent);
    void capture();
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Child
    {
        QPointer<QWidget> widget;
        QRect design;
        bool left, top, right, bottom;
    };
    QWidget *m_parent;
    QSize m_design;
    QList<Child> m_children;
};
