/*
 * Shows a set's sample time against the device's memory as a usage line, a thin bar and a warning
 * row. The constructor builds the widgets once and connects the store's signals; from then on
 * refresh() alone reads the store and rewrites every part, whether a sample, the set, the set id
 * or the locale changed. It keeps no usage figures between calls, only whether the set is over, so
 * it can be called at any time once the widgets exist.
 */
#include "gui/seteditor/memorygauge.h"

#include "gui/common/enabledcolor.h"
#include "gui/common/icons.h"
#include "gui/seteditor/tilepalette.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::seteditor {

namespace {

// The bar counts milliseconds: fine enough, and far inside int.
constexpr int kBarScale = 1000;

} // namespace

MemoryGauge::MemoryGauge(library::LibraryStore &store, const QUuid &setID, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_setID(setID)
{
    setObjectName(QStringLiteral("memoryGauge"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *row = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Sample memory"), this);
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    row->addWidget(title, 0, Qt::AlignBaseline);
    row->addStretch(1);
    m_usage = new QLabel(this);
    m_usage->setObjectName(QStringLiteral("usage"));
    m_usage->setTextFormat(Qt::PlainText);
    row->addWidget(m_usage, 0, Qt::AlignBaseline);
    column->addLayout(row);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("memoryBar"));
    // The range ends at the capacity, so 65.0 s gives 0 to 65000. refresh() must clamp to it,
    // since QProgressBar ignores a value outside its range.
    m_bar->setRange(0, int(library::VolcaSpec::memorySeconds * kBarScale));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setAccessibleName(QStringLiteral("Sample memory"));
    column->addWidget(m_bar);

    m_warning = new QWidget(this);
    m_warning->setObjectName(QStringLiteral("memoryWarning"));
    auto *warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    m_warningIcon = new QLabel(m_warning);
    warningRow->addWidget(m_warningIcon);
    m_warningText = new QLabel(m_warning);
    m_warningText->setTextFormat(Qt::PlainText);
    m_warningText->setWordWrap(true);
    setEnabledColor(m_warningText, QPalette::WindowText, tile::red());
    warningRow->addWidget(m_warningText, 1);
    column->addWidget(m_warning);

    using library::LibraryStore;
    connect(&m_store, &LibraryStore::samplesChanged, this, &MemoryGauge::refresh);
    // The lambda reads m_setID when the signal comes, so setSetID() needs no new connection.
    connect(&m_store, &LibraryStore::setsChanged, this, [this](const library::SetChange &change) {
        if (change.reaches(m_setID))
            refresh();
    });
    refresh();
}

QString MemoryGauge::usageText(double used, qint64 assigned)
{
    // The capacity is cut to a whole number for the text, 65.0 becoming 65.
    return library::Format::localeDigits(used, 1, 1, 1) + QStringLiteral(" s of ~")
        + QString::number(qint64(library::VolcaSpec::memorySeconds)) + QStringLiteral(" s · ")
        + QString::number(assigned) + QStringLiteral(" of ") + QString::number(library::VolcaSpec::slotCount)
        + QStringLiteral(" slots");
}

QString MemoryGauge::warningText(double used)
{
    // Expects used to be above the capacity, as refresh() ensures: 70.4 s used gives 5.4 s over.
    return library::Format::localeDigits(used - library::VolcaSpec::memorySeconds, 1, 1, 1)
        + QStringLiteral(" s over the Volca's memory. Remove or shorten samples before transferring.");
}

void MemoryGauge::setSetID(const QUuid &setID)
{
    m_setID = setID;
    refresh();
}

void MemoryGauge::refresh()
{
    const double used = m_store.usedSeconds(m_setID);
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    // A set that is gone counts no slots instead of failing.
    const qint64 assigned = set ? set->assignedCount() : 0;
    const double capacity = library::VolcaSpec::memorySeconds;
    m_over = used > capacity;

    m_usage->setText(usageText(used, assigned));
    // Starts from the widget's own palette each time, so the red of an earlier refresh does not
    // stay once the set fits again.
    QPalette usagePalette = palette();
    setEnabledColor(usagePalette, QPalette::WindowText, m_over ? tile::red() : tile::secondary(palette()));
    m_usage->setPalette(usagePalette);

    // Anything over the capacity draws a full bar: 70.4 s is clamped to 65.0 and set as 65000. NaN
    // or infinity draws an empty one, as lround() gives no usable value for them.
    const double shown = std::isfinite(used) ? std::clamp(used, 0.0, capacity) : 0.0;
    m_bar->setValue(int(std::lround(shown * kBarScale)));
    QPalette barPalette = palette();
    setEnabledColor(barPalette, QPalette::Highlight, m_over ? tile::red() : palette().color(QPalette::Highlight));
    m_bar->setPalette(barPalette);

    m_warning->setVisible(m_over);
    if (m_over) {
        m_warningText->setText(warningText(used));
        // Tinted anew while over, at the pixel ratio the widget has at that moment.
        m_warningIcon->setPixmap(tintedPixmap(QIcon(QStringLiteral(":/common/assets/warning.svg")), QSize(14, 14),
                                              tile::red(), devicePixelRatioF()));
    }
}

void MemoryGauge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The usage follows the user's locale as it changes.
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

} // namespace tarnwick::gui::seteditor
