/*
 * Lists the filled slots of one set as rows with a checkbox each, and keeps those boxes in step
 * with the selection held by the transfer session. A click never changes the footer or other rows
 * directly: it hands the session a new selection, and the session's signal leads back to
 * syncChecks, which sets the boxes and the footer text. Changes in the store go through
 * rebuildRows instead, which makes the rows anew and then calls syncChecks to fill them.
 */
#include "gui/send/slotselectionsection.h"

#include "gui/common/elidedlabel.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/focusring.h"
#include "gui/common/fontpoints.h"
#include "gui/common/icons.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"
#include "transfer/transfersession.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::gui::send {

namespace {

const QColor kOrange(0xe0, 0x7b, 0x00);

bool isPlaying(const transfer::TransferSession &session)
{
    return session.phase().kind == transfer::TransferSession::Phase::playing;
}

QPushButton *headerButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    // In a dialog a push button is auto-default unless told otherwise, so Enter could press All or
    // None while the focus is on it or near it.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    setEnabledColor(button, QPalette::ButtonText, button->palette().color(QPalette::Link));
    return button;
}

} // namespace

// The first rebuildRows comes last because it needs the hint, the list and its layout, and through
// syncChecks also both header buttons.
SlotSelectionSection::SlotSelectionSection(transfer::TransferSession &session, const QUuid &setID,
                                           library::LibraryStore &store, QWidget *parent)
    : FormSection(tr("Slots to send"), parent)
    , m_session(session)
    , m_setID(setID)
    , m_store(store)
{
    setObjectName(QStringLiteral("SlotSelectionSection"));
    m_all = headerButton(tr("All"), this);
    m_none = headerButton(tr("None"), this);
    addHeaderWidget(m_all);
    addHeaderWidget(m_none);
    connect(m_all, &QPushButton::clicked, this, [this] {
        // Asked of the store at each click, so All follows edits made to the set since the section
        // was built.
        const std::vector<int> sendable = m_store.sendableSlots(m_setID);
        m_session.setSelectedSlots(std::set<int>(sendable.begin(), sendable.end()));
    });
    connect(m_none, &QPushButton::clicked, this, [this] { m_session.setSelectedSlots({}); });

    m_emptyHint = secondaryLabel(tr("This set has no samples yet. Drag samples onto its slots first."), this);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    body()->addWidget(m_emptyHint);
    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("slotList"));
    m_list->setAccessibleName(tr("Slots to send"));
    m_rowsLayout = new QVBoxLayout(m_list);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    // Rows keep their pitch: the room between them lies inside each row,
    // where its focus ring goes.
    m_rowsLayout->setSpacing(0);
    body()->addWidget(m_list);

    // Changes that don't reach this set are ignored, which spares its rows a needless rebuild.
    connect(&m_store, &library::LibraryStore::setsChanged, this, [this](const library::SetChange &change) {
        if (change.reaches(m_setID))
            rebuildRows();
    });
    connect(&m_store, &library::LibraryStore::samplesChanged, this, &SlotSelectionSection::rebuildRows);
    connect(&m_store, &library::LibraryStore::protectedSlotsChanged, this, &SlotSelectionSection::rebuildRows);
    connect(&m_session, &transfer::TransferSession::selectedSlotsChanged, this, &SlotSelectionSection::syncChecks);
    connect(&m_session, &transfer::TransferSession::phaseChanged, this, &SlotSelectionSection::syncChecks);
    rebuildRows();
}

// Gives the slot numbers in ascending order, which becomes the order of the rows. A set the store
// doesn't have gives an empty list, and entries at or past slotCount are left out.
std::vector<int> SlotSelectionSection::filledSlots(const library::LibraryStore &store, const QUuid &setID)
{
    std::vector<int> result;
    if (const std::optional<library::SampleSet> set = store.set(setID))
        for (std::size_t slot = 0; slot < set->slots.size() && slot < std::size_t(library::VolcaSpec::slotCount); ++slot)
            if (set->slots[slot])
                result.push_back(int(slot));
    return result;
}

// Keeps the selected slots that the store also reports as sendable: with 3, 7 and 12 selected and
// 3 and 12 sendable, the result is 3 and 12. The session's own selection isn't changed by this.
std::set<int> SlotSelectionSection::chosenSlots(const library::LibraryStore &store, const QUuid &setID,
                                                const std::set<int> &selected)
{
    std::set<int> chosen;
    for (const int slot : store.sendableSlots(setID))
        if (selected.contains(slot))
            chosen.insert(slot);
    return chosen;
}

// Counts and adds up only the chosen slots, so a selected slot that can't be sent isn't in the
// figures. Two samples of 0.5 and 1.2 seconds give "2 samples · 1.7 s of audio", with the decimal
// sign of the user's locale. A slot whose sample isn't found still counts but adds no time.
QString SlotSelectionSection::summary(const library::LibraryStore &store, const QUuid &setID,
                                      const std::set<int> &selected)
{
    const std::set<int> chosen = chosenSlots(store, setID, selected);
    double seconds = 0;
    for (const int slot : chosen)
        if (const std::optional<library::Sample> sample = store.sample(slot, setID))
            seconds += sample->duration;
    const qsizetype count = qsizetype(chosen.size());
    return QString::number(count) + QStringLiteral(" sample") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" \u00B7 ") + QLocale().toString(seconds, 'f', 1) +
           QStringLiteral(" s of audio. Slots not sent keep whatever is on the Volca now, and that still uses memory.");
}

// Gives null for a slot without a row. The pointer holds only until the next rebuildRows, which
// deletes the boxes.
QCheckBox *SlotSelectionSection::checkBox(int slot) const
{
    for (const auto &[listed, box] : m_checks)
        if (listed == slot)
            return box;
    return nullptr;
}

void SlotSelectionSection::rebuildRows()
{
    // Cleared first, so that no pointer to a deleted box is left behind. takeAt hands over the
    // layout item but not its widget, so both are deleted here; the row takes its box and labels
    // with it.
    m_checks.clear();
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    const std::vector<int> filled = filledSlots(m_store, m_setID);
    // Exactly one of the hint and the list is shown.
    m_emptyHint->setVisible(filled.empty());
    m_list->setVisible(!filled.empty());
    const std::set<int> &protectedSlots = m_store.protectedSlots();
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    for (const int slot : filled) {
        const std::optional<library::Sample> sample = m_store.sample(slot, m_setID);
        const bool isProtected = protectedSlots.contains(slot);

        auto *row = new QWidget(m_list);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 2, 4, 2);
        layout->setSpacing(8);
        auto *check = new QCheckBox(row);
        // A box without text gets no focus frame from the style: the row
        // shows where the keyboard is.
        new FocusRing(row, check);
        check->setAccessibleName(QStringLiteral("Slot ") + library::VolcaSpec::slotLabel(slot));
        layout->addWidget(check);
        auto *label = new QLabel(library::VolcaSpec::slotLabel(slot), row);
        label->setFont(semibold);
        // The same width in each row lets the names start in one column. The semibold font must be
        // set before this, as the width is worked out from it.
        label->setFixedWidth(fontPoints(24, label->font()));
        label->setBuddy(check);
        layout->addWidget(label);
        // Names of one kit differ at their end ("… snare 51", "… snare 52"):
        // a name too long for the row gives way in its middle.
        auto *name = new ElidedLabel(Qt::ElideMiddle, row);
        name->setObjectName(QStringLiteral("slotName"));
        // A filled slot whose sample isn't found keeps its row, with an empty name and no
        // duration.
        name->setFullText(sample ? sample->name : QString());
        layout->addWidget(name, 1);
        if (isProtected) {
            auto *lock = new QLabel(row);
            lock->setPixmap(symbolIcon(QStringLiteral("object-locked"), QStringLiteral(":/send/assets/lock.svg"), kOrange)
                                .pixmap(12, 12));
            layout->addWidget(lock);
            auto *text = new QLabel(tr("Protected, skipped"), row);
            text->setObjectName(QStringLiteral("protectedNote"));
            text->setFont(caption);
            setEnabledColor(text, QPalette::WindowText, kOrange);
            layout->addWidget(text);
        } else if (sample) {
            auto *duration = new QLabel(library::Format::duration(sample->duration), row);
            duration->setForegroundRole(QPalette::PlaceholderText);
            layout->addWidget(duration);
        }
        // The box is never deleted while its own signal runs: the selection change that follows
        // leads to syncChecks, which reuses the rows, and not to rebuildRows.
        connect(check, &QCheckBox::toggled, this, [this, slot](bool on) {
            // Works on a copy, so the session gets the whole new selection in one call.
            std::set<int> selected = m_session.selectedSlots();
            if (on)
                selected.insert(slot);
            else
                selected.erase(slot);
            m_session.setSelectedSlots(std::move(selected));
        });
        // Kept on the box so that syncChecks can tell protected rows without asking the store
        // again.
        check->setProperty("protectedSlot", isProtected);
        m_checks.emplace_back(slot, check);
        m_rowsLayout->addWidget(row);
    }
    syncChecks();
}

// Gives the enabled box with the lowest slot number, or null when there are no rows, all are
// protected or a send is playing.
QCheckBox *SlotSelectionSection::firstChoosable() const
{
    for (const auto &[slot, check] : m_checks)
        if (check->isEnabled())
            return check;
    return nullptr;
}

void SlotSelectionSection::syncChecks()
{
    const bool playing = isPlaying(m_session);
    const std::set<int> &selected = m_session.selectedSlots();
    for (const auto &[slot, check] : m_checks) {
        const bool isProtected = check->property("protectedSlot").toBool();
        // setChecked emits toggled when the state changes, which would send the selection back to
        // the session from inside this loop, while `selected` still refers to the session's own
        // set.
        const QSignalBlocker block(check);
        // A protected slot shows as unchecked even when the session's selection contains it, so
        // the box matches the row's "skipped" note.
        check->setChecked(!isProtected && selected.contains(slot));
        check->setEnabled(!isProtected && !playing);
    }
    m_all->setEnabled(!playing);
    m_none->setEnabled(!playing);
    // Set here because row rebuilds and selection changes both end in this method.
    setFooter(summary(m_store, m_setID, selected));
}

} // namespace tarnwick::gui::send
