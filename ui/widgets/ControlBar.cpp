/*
 * Places the controls of a bar by arithmetic on the geometry they had when they were added, which
 * serves as the design. Groups are collected once, by install through addGroup, and setGeometry
 * recomputes the positions from them on every pass, so errors do not build up from one resize to
 * the next. A pass settles the right end first, then the left end, and gives what remains between
 * them to the selector, the web link and the progress display. The order in which groups are added
 * matters, because both ends are walked in that order. centreIn changes the spans the middle aims
 * at and runs a pass at once.
 */
#include "ui/widgets/ControlBar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidgetItem>
#include <algorithm>

ControlBarLayout::ControlBarLayout(QWidget *bar) : QLayout(bar)
{
    setContentsMargins(0, 0, 0, 0);
    // The width now is the reference for later scaling and for distances from the right edge, so
    // the bar must still have its design size here.
    m_designWidth = bar->width();
}

ControlBarLayout::~ControlBarLayout()
{
    // Deletes the layout items only; the widgets they wrap are children of the bar and go with it.
    qDeleteAll(m_items);
}

ControlBarLayout *ControlBarLayout::install(QWidget *bar)
{
    auto *layout = new ControlBarLayout(bar);
    // A name that is not found among the bar's direct children is skipped, and addGroup ignores a
    // list that ends up empty.
    auto named = [bar](std::initializer_list<const char *> names) {
        QList<QWidget *> widgets;
        for (const char *name : names)
            if (QWidget *w = bar->findChild<QWidget *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
                widgets << w;
        return widgets;
    };
    layout->addGroup(Place::Background, named({"Image4"}));
    // The left end, in order from the edge: back arrow, zoom glass, Pack, Print, EMail, Pages.
    layout->addGroup(Place::Left, named({"ImgRightA", "ImgRight", "LbRight"}));
    layout->addGroup(Place::Left, named({"ImgZoom", "LbZoom"}));
    layout->addGroup(Place::Left, named({"SbPack"}));
    layout->addGroup(Place::Left, named({"LbPrint"}));
    layout->addGroup(Place::Left, named({"Label1"}));
    layout->addGroup(Place::Left, named({"LbPages"}));
    layout->addGroup(Place::Selector, named({"CbNo"}));
    layout->addGroup(Place::Web, named({"LbWeb"}));
    // The bar must come first: place shortens the front member only, and memberWidth sizes the
    // others to their text.
    layout->addGroup(Place::Progress, named({"Pb1", "LbPercent"}));
    // The right end, in order towards the edge: forward arrow, Close.
    layout->addGroup(Place::Right, named({"ImgLeftA", "ImgLeft", "LbLeft"}));
    layout->addGroup(Place::Right, named({"LbExit"}));
    return layout;
}

void ControlBarLayout::addGroup(Place place, const QList<QWidget *> &widgets)
{
    if (widgets.isEmpty())
        return;
    Group g{place, {}, QRect()};
    for (QWidget *w : widgets) {
        addChildWidget(w);
        m_items << new QWidgetItem(w);
        g.members.push_back({w, w->geometry()});
        // Uniting with the initial null rectangle gives the first widget's own, so the union
        // starts there and not at the origin.
        g.design = g.design.united(w->geometry());
    }
    m_groups.push_back(std::move(g));
    invalidate();
}

void ControlBarLayout::centreIn(int selectorLeft, int selectorWidth, int webLeft, int webWidth)
{
    m_selectorSpan = {selectorLeft, selectorWidth};
    m_webSpan = {webLeft, webWidth};
    setGeometry(geometry());
}

void ControlBarLayout::addItem(QLayoutItem *item)
{
    m_items << item; // not placed: the bar's controls come through addGroup
}

QLayoutItem *ControlBarLayout::itemAt(int index) const
{
    // An index out of range gives null, which is how QLayout's callers find the end.
    return m_items.value(index);
}

QLayoutItem *ControlBarLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    // The groups hold plain widget pointers, so the member goes together with its item, which now
    // belongs to the caller.
    for (Group &g : m_groups)
        std::erase_if(g.members, [item](const Member &m) { return m.widget == item->widget(); });
    return item;
}

int ControlBarLayout::count() const
{
    return int(m_items.size());
}

QSize ControlBarLayout::sizeHint() const
{
    return QSize(m_designWidth, parentWidget() ? parentWidget()->height() : 0);
}

QSize ControlBarLayout::minimumSize() const
{
    return QSize(0, 0); // the window's size is the window's own choice; the bar makes do with it
}

// Never narrower than the design. A label without margin or frame whose text takes 70 pixels needs
// 76: a design width of 60 grows to 76, one of 90 stays. A label with no text, such as a picture,
// keeps its design width.
int ControlBarLayout::captionWidth(const QWidget *w, int designWidth)
{
    if (const auto *label = qobject_cast<const QLabel *>(w); label && !label->text().isEmpty())
        return std::max(designWidth, label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() +
                                         2 * label->frameWidth() + 6);
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return std::max(designWidth, button->fontMetrics().horizontalAdvance(button->text()) + 8);
    return designWidth;
}

int ControlBarLayout::memberWidth(const Group &g, const Member &m) const
{
    // The link and the percentage size themselves to their text.
    if (g.place == Place::Web || (g.place == Place::Progress && m.widget != g.members.front().widget))
        return m.widget->sizeHint().width();
    return captionWidth(m.widget, m.design.width());
}

int ControlBarLayout::width(const Group &g) const
{
    // Progress members stand in a row, so their widths add up; other groups reach as far as their
    // furthest right edge. Offsets 0 and 25 with widths 20 and 50 give 75.
    int right = 0;
    for (const Member &m : g.members)
        right = g.place == Place::Progress ? right + memberWidth(g, m)
                                           : std::max(right, m.design.x() - g.design.x() + memberWidth(g, m));
    return right;
}

bool ControlBarLayout::shown(const Group &g) const
{
    // Asks isHidden, not isVisible, so that controls count even while the window itself has not
    // been shown yet.
    return std::any_of(g.members.begin(), g.members.end(), [](const Member &m) { return !m.widget->isHidden(); });
}

void ControlBarLayout::place(const Group &g, int x, int barHeight, int width) const
{
    // The progress display is a row: the bar (shortened to the width given), then its percentage.
    int cursor = x;
    for (const Member &m : g.members) {
        int w = memberWidth(g, m);
        // The front member bears the whole shortage. With a bar of 100 and a percentage of 30, a
        // given width of 90 leaves the bar 60. A negative width means no shortening.
        if (g.place == Place::Progress && width >= 0 && m.widget == g.members.front().widget)
            w = std::max(0, w - (this->width(g) - width));
        int h = m.design.height();
        if (const auto *label = qobject_cast<const QLabel *>(m.widget); label && !label->text().isEmpty())
            h = std::min(barHeight, std::max(h, label->fontMetrics().height()));
        // A control too tall for its design top moves up: top 12 and height 22 in a bar of 30 give
        // 8.
        const int y = std::clamp(m.design.y(), 0, std::max(0, barHeight - h));
        const int mx = g.place == Place::Progress ? cursor : x + m.design.x() - g.design.x();
        m.widget->setGeometry(mx, y, w, h);
        cursor = mx + w;
    }
}

int ControlBarLayout::wanted(const Span &span, const QRect &design, int width, int barWidth) const
{
    if (span.width >= 0)
        return span.left + (span.width - width) / 2;
    // Multiplied before dividing, to keep whole-number precision: a design centre of 400 in 800
    // becomes 500 in a bar of 1000, so a control 100 wide starts at 450.
    return design.center().x() * barWidth / std::max(1, m_designWidth) - width / 2;
}

void ControlBarLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const int barWidth = rect.width(), barHeight = rect.height();
    const Group *selector = nullptr, *web = nullptr, *progress = nullptr;
    std::vector<const Group *> left, right;
    for (const Group &g : m_groups) {
        switch (g.place) {
        case Place::Background:
            for (const Member &m : g.members)
                m.widget->setGeometry(0, 0, barWidth, barHeight);
            break;
        case Place::Left:
            if (shown(g))
                left.push_back(&g);
            break;
        case Place::Right:
            if (shown(g))
                right.push_back(&g);
            break;
        case Place::Selector: selector = &g; break;
        case Place::Web: web = &g; break;
        case Place::Progress: progress = &g; break;
        }
    }
    const int selectorWidth = selector ? width(*selector) : 0;

    // The right end first: each control keeps its design distance from the edge, or makes way for
    // the one beyond it.
    int rightStart = barWidth;
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
        // QRect's right() is the last pixel inside, hence the 1. In a design 800 wide, a control
        // ending at pixel 789 stays 10 from the edge, so in a bar of 1000 it ends at 990.
        const int designRight = barWidth - (m_designWidth - (*it)->design.right() - 1);
        // The gap applies only once a control has been placed; the outermost one may touch the
        // edge.
        rightStart = std::min(designRight, rightStart - (rightStart < barWidth ? Gap : 0)) - width(**it);
        place(**it, rightStart, barHeight);
    }
    // The left end: design places, or just after the control before; pulled in (never past the
    // edge) when the page list would not fit between the ends.
    std::vector<int> xs;
    int leftEnd = 0;
    for (const Group *g : left) {
        xs.push_back(std::max(g->design.x(), xs.empty() ? 0 : leftEnd + Gap));
        leftEnd = xs.back() + width(*g);
    }
    // The furthest right the last left control may end, keeping the selector's width and a gap on
    // both sides of it: 900 - 3 - 80 - 3 = 814.
    int limit = rightStart - Gap - selectorWidth - Gap;
    for (size_t i = left.size(); i-- > 0;) {
        xs[i] = std::max(0, std::min(xs[i], limit - width(*left[i])));
        limit = xs[i] - Gap;
    }
    leftEnd = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        // Stopping at the edge can make controls overlap, so this pass pushes them apart again.
        // Widths 50 and 40 with a limit of 60 are pulled in to 0 and 20; the second then moves to
        // 53.
        xs[i] = std::max(xs[i], i == 0 ? 0 : leftEnd + Gap);
        leftEnd = xs[i] + width(*left[i]);
        place(*left[i], xs[i], barHeight);
    }

    // The middle: the page list where the window wants it, between the ends.
    auto between = [](int want, int lo, int hi) { return lo > hi ? lo : std::clamp(want, lo, hi); };
    int middleStart = leftEnd + Gap;
    if (selector) {
        // When the ends leave too little room, the lower bound wins, so the selector stays clear
        // of the left end. std::clamp must not be called with crossed bounds.
        const int x = between(wanted(m_selectorSpan, selector->design, selectorWidth, barWidth), leftEnd + Gap,
                              rightStart - Gap - selectorWidth);
        place(*selector, x, barHeight);
        middleStart = x + selectorWidth + Gap;
    }
    const int middleEnd = rightStart - Gap;
    if (web) {
        const int w = width(*web);
        const bool room = middleStart + w <= middleEnd;
        QWidget *link = web->members.front().widget;
        // Only a link hidden by this layout is shown again; one its owner hid stays hidden.
        if (room && m_webHiddenHere) {
            m_webHiddenHere = false;
            link->show();
        } else if (!room && !link->isHidden()) {
            m_webHiddenHere = true;
            link->hide();
        }
        place(*web, between(wanted(m_webSpan, web->design, w, barWidth), middleStart, middleEnd - w), barHeight);
    }
    if (progress) {
        // The progress display keeps its centre at the same fraction of the bar, and shortens when
        // the middle is narrower than it.
        const int w = std::min(width(*progress), std::max(0, middleEnd - middleStart));
        place(*progress, between(wanted(Span(), progress->design, w, barWidth), middleStart, middleEnd - w), barHeight,
              w);
    }
}
