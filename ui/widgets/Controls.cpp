#include "ui/widgets/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

void centreOver(QWidget *window, const QWidget *over)
{
    if (!window || !over)
        return;
    // Its own size first: a form laid out by its layout knows it only once that has run.
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate();
    // The client areas, centre on centre: a window's frame is known only once it is shown.
    QRect place(QPoint(), window->size());
    place.moveCenter(over->window()->geometry().center());
    if (const QScreen *screen = over->screen()) {
        const QRect area = screen->availableGeometry();
        place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() + 1 - place.width())));
        place.moveTop(std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() + 1 - place.height())));
    }
    window->setGeometry(place);
}

PageImage::PageImage(QWidget *parent) : QWidget(parent)
{
    // The page paints every pixel itself: nothing is filled beneath it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PageImage::setPicture(const QImage &picture)
{
    m_picture = picture;
    m_scaled = QImage();
    update();
}

void PageImage::clearPicture()
{
    m_picture = QImage();
    m_scaled = QImage();
    update();
}

QImage PageImage::takePicture()
{
    QImage taken = std::move(m_picture);
    m_picture = QImage();
    m_scaled = QImage();
    update();
    return taken;
}

void PageImage::setSmoothScaling(bool smooth)
{
    m_smooth = smooth;
    m_scaled = QImage();
    update();
}

QSize PageImage::deviceSize() const
{
    const qreal dpr = devicePixelRatioF();
    return QSize(qRound(width() * dpr), qRound(height() * dpr));
}

QImage &PageImage::canvas()
{
    m_scaled = QImage(); // drawn on: a filtered copy would be out of date
    if (m_picture.isNull()) {
        m_picture = QImage(deviceSize(), QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(devicePixelRatioF());
        m_picture.fill(Qt::white);
    }
    return m_picture;
}

void PageImage::setLayers(std::vector<yb::PaintLayer> layers)
{
    QRegion changed;
    // What the old layers covered goes back to the picture; what the new ones cover changes.
    for (const yb::PaintLayer &l : m_layers)
        changed += l.target;
    for (const yb::PaintLayer &l : layers)
        changed += l.target;
    m_layers = std::move(layers);
    update(changed);
}

void PageImage::clearLayers()
{
    setLayers({});
}

void PageImage::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    QRegion uncovered = event->region();
    for (const yb::PaintLayer &l : m_layers)
        uncovered -= l.target;
    if (!uncovered.isEmpty()) {
        p.setClipRegion(uncovered);
        const QSize device = deviceSize();
        if (m_picture.isNull()) {
            p.fillRect(rect(), palette().window()); // no page: the window's colour shows
        } else if (!m_smooth || m_picture.size() == device || device.isEmpty()) {
            p.drawImage(rect(), m_picture);
        } else if (device.width() <= m_picture.width() && device.height() <= m_picture.height()) {
            // Averaged over the picture's pixels that each device pixel covers.
            if (m_scaled.size() != device) {
                m_scaled = m_picture.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                m_scaled.setDevicePixelRatio(devicePixelRatioF());
            }
            p.drawImage(rect(), m_scaled);
        } else {
            // Larger than the picture: only the part repainted is interpolated, never a whole
            // enlarged copy (eight times a full-size page would take gigabytes).
            m_scaled = QImage();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), m_picture);
        }
        p.setClipping(false);
    }
    for (const yb::PaintLayer &l : m_layers)
        if (!l.target.isEmpty())
            p.drawImage(l.target, l.image, l.source);
}

void PageImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {

// The accessible face of a bar command: a button that can be pressed.
class CommandAccessible : public QAccessibleWidget
{
public:
    explicit CommandAccessible(ClickLabel *label) : QAccessibleWidget(label, QAccessible::Button) {}
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            emit static_cast<ClickLabel *>(widget())->clicked();
        else
            QAccessibleWidget::doAction(action);
    }
};

// The page list's accessible face: a combo box named by its accessible name ("Page"), its number
// given as its value. (Qt's own names a combo box on Linux by its current text.)
class PageListAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit PageListAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<QComboBox *>(widget())->currentText();
        return QAccessibleWidget::text(t);
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return text(QAccessible::Value); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return {}; }
    QVariant minimumValue() const override { return {}; }
    QVariant minimumStepSize() const override { return {}; }
    QStringList actionNames() const override
    {
        return QStringList(showMenuAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction())
            static_cast<QComboBox *>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *commandFactory(const QString &, QObject *object)
{
    if (auto *box = qobject_cast<CloseUpComboBox *>(object); box && !box->accessibleName().isEmpty())
        return new PageListAccessible(box);
    auto *label = qobject_cast<ClickLabel *>(object);
    return label && label->isCommand() ? new CommandAccessible(label) : nullptr;
}

} // namespace

ClickLabel::ClickLabel(QWidget *parent) : QLabel(parent)
{
    setMouseTracking(true);
    static const bool installed = [] {
        QAccessible::installFactory(commandFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void ClickLabel::setCommand(bool command)
{
    m_command = command;
    setFocusPolicy(command ? Qt::TabFocus : Qt::NoFocus);
    // An accessible face made before (a label's) gives way to the one of a command.
    if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(this))
        if ((face->role() == QAccessible::Button) != command)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

bool ClickLabel::event(QEvent *event)
{
    // Space and Enter press the command that has the focus, before any shortcut of the window's.
    if (m_command && event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QLabel::event(event);
}

void ClickLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (m_command && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        m_clickModifiers = event->modifiers();
        emit clicked();
        m_clickModifiers = Qt::NoModifier;
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (m_command && hasFocus()) {
        QPainter p(this);
        QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        p.setPen(pen);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit mousePressed();
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_clickModifiers = event->modifiers();
        emit clicked();
        m_clickModifiers = Qt::NoModifier;
    }
}

void ClickLabel::mouseMoveEvent(QMouseEvent *event)
{
    QLabel::mouseMoveEvent(event);
    emit mouseMoved();
}

void ClickLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

void PageNumberModel::setPages(qint64 first, int count)
{
    beginResetModel();
    m_first = first;
    m_count = qMax(0, count);
    endResetModel();
}

int PageNumberModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant PageNumberModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return QString::number(m_first + index.row());
}

CloseUpComboBox::CloseUpComboBox(QWidget *parent) : QComboBox(parent) {}

void CloseUpComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Queued, so that a picked item is the current one by the time the handler reads it.
    QTimer::singleShot(0, this, &CloseUpComboBox::closeUp);
}

void CloseUpComboBox::keyReleaseEvent(QKeyEvent *event)
{
    QComboBox::keyReleaseEvent(event);
    emit keyUp(event->key());
}

void WheelScrollArea::wheelEvent(QWheelEvent *event)
{
    emit wheelTurned(event->angleDelta().y());
    event->accept();
}

Anchors::Anchors(QWidget *parent) : QObject(parent), m_parent(parent)
{
    parent->installEventFilter(this);
}

void Anchors::capture()
{
    m_design = m_parent->size();
    m_children.clear();
    for (QObject *o : m_parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow())
            continue;
        // Only children that say how they are anchored follow; the rest are placed by their owner.
        if (!w->property("anchors").isValid())
            continue;
        const QString a = w->property("anchors").toString();
        m_children.append({w, w->geometry(), a.contains(QLatin1String("left")), a.contains(QLatin1String("top")),
                           a.contains(QLatin1String("right")), a.contains(QLatin1String("bottom"))});
    }
}

void Anchors::apply()
{
    if (m_design.isEmpty())
        return;
    const QSize now = m_parent->size();
    const int dw = now.width() - m_design.width(), dh = now.height() - m_design.height();
    auto place = [](int pos, int len, bool near, bool far, int delta, int designExtent, int extent, int &outPos,
                    int &outLen) {
        outLen = len;
        if (near && far) {
            outPos = pos;
            outLen = len + delta;
        } else if (far) {
            outPos = pos + delta;
        } else if (near) {
            outPos = pos;
        } else {
            // Neither side: the centre keeps its fraction of the parent.
            const double centre = (pos + len / 2.0) * extent / designExtent;
            outPos = static_cast<int>(centre - len / 2.0);
        }
    };
    for (const Child &c : m_children) {
        if (!c.widget)
            continue;
        int x, w, y, h;
        place(c.design.x(), c.design.width(), c.left, c.right, dw, m_design.width(), now.width(), x, w);
        place(c.design.y(), c.design.height(), c.top, c.bottom, dh, m_design.height(), now.height(), y, h);
        c.widget->setGeometry(x, y, w, h);
    }
}

bool Anchors::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_parent && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}
