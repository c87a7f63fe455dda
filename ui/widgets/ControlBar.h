#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <vector>

// Lays out the main window's control bar. At the design width, in English, every control stays
// where the form puts it; a caption that needs more room (a translation, a larger font) widens
// its control, and controls that would then meet move apart: those at the left end away from it,
// those at the right end towards the middle. The page list is centred in the window and the web
// link under the right page as far as the room between the two ends allows; the link gives way
// (is hidden) when there is no room for it, never a command. Each control keeps its design top
// and height, grown to its caption's line height within the bar.
class ControlBarLayout : public QLayout
{
    Q_OBJECT
public:
    // Which part of the bar a group of controls belongs to.
    enum class Place { Background, Left, Right, Selector, Web, Progress };

    explicit ControlBarLayout(QWidget *bar);
    ~ControlBarLayout() override;

    // Lays out the controls of the main window's bar (by their names in the form), from their
    // geometry now, which is taken for the design.
    static ControlBarLayout *install(QWidget *bar);

    // Adds controls that keep their design distances from each other (an arrow and its click area).
    void addGroup(Place place, const QList<QWidget *> &widgets);
    // The spans (left, width) in the bar's coordinates that the page list and the web link are
    // centred in: the window, and the right page.
    void centreIn(int selectorLeft, int selectorWidth, int webLeft, int webWidth);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // Room a control needs for its caption (its design width when it has none).
    static int captionWidth(const QWidget *w, int designWidth);

    static constexpr int Gap = 3; // the least room between two controls that move apart (as the design has it)

private:
    struct Span
    {
        int left = 0, width = -1; // none yet: the design's place, scaled with the bar
    };
    struct Member
    {
        QWidget *widget;
        QRect design;
    };
    struct Group
    {
        Place place;
        std::vector<Member> members;
        QRect design; // the members' union
    };
    int memberWidth(const Group &g, const Member &m) const;
    // The group's width with every caption given its room; members keep their offsets.
    int width(const Group &g) const;
    bool shown(const Group &g) const;
    // Where a control of that width is wanted: centred in its span, or where the design has it.
    int wanted(const Span &span, const QRect &design, int width, int barWidth) const;
    void place(const Group &g, int x, int barHeight, int width = -1) const;

    std::vector<Group> m_groups;
    QList<QLayoutItem *> m_items;
    int m_designWidth = 0;
    Span m_selectorSpan, m_webSpan;
    bool m_webHiddenHere = false; // the link was hidden for want of room, not by its owner
};
