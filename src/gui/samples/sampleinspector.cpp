#include "gui/samples/sampleinspector.h"

#include "common/referencedate.h"
#include "gui/common/displaytext.h"
#include "gui/common/elidedlabel.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/folderpicker.h"
#include "gui/common/icons.h"
#include "gui/common/namefield.h"
#include "gui/common/playbutton.h"
#include "gui/common/waveformview.h"
#include "gui/samples/tageditor.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace tarnwick::gui::samples {

namespace {

QColor secondary(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    setEnabledColor(label, QPalette::WindowText, secondary(parent));
    return label;
}

QLabel *placeholderIcon(const QString &resource, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(tintedPixmap(QIcon(resource), QSize(40, 40), secondary(parent), parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

} // namespace

InspectorSection::InspectorSection(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    setObjectName(title.isEmpty() ? QStringLiteral("section") : QStringLiteral("section:") + title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (!title.isEmpty()) {
        auto *heading = secondaryLabel(title, this);
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        font.setPointSizeF(font.pointSizeF() * 0.92);
        heading->setFont(font);
        heading->setContentsMargins(4, 0, 0, 0);
        column->addWidget(heading);
    }
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("inspectorCard"));
    card->setStyleSheet(QStringLiteral("QFrame#inspectorCard { background: palette(base); border: 1px solid "
                                       "palette(midlight); border-radius: 8px; }"));
    // What is drawn on the card (tag chips) finds its ground by the role.
    card->setBackgroundRole(QPalette::Base);
    m_card = card;
    m_column = new QVBoxLayout(card);
    m_column->setContentsMargins(10, 8, 10, 8);
    m_column->setSpacing(6);
    placeRows();
    column->addWidget(card);
}

void InspectorSection::placeRows()
{
    // Made again whole, so that rows taken out leave no gaps behind.
    int at = m_column->count();
    if (m_grid) {
        at = m_column->indexOf(m_grid);
        m_column->removeItem(m_grid);
        delete m_grid;
    }
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(6);
    m_grid->setColumnStretch(1, 1);
    for (int row = 0; row < int(m_rows.size()); ++row) {
        m_grid->addWidget(m_rows[size_t(row)].label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->addWidget(m_rows[size_t(row)].field, row, 1);
    }
    m_column->insertLayout(at, m_grid);
}

QLayout *InspectorSection::content() const
{
    return m_card->layout();
}

namespace {

// A row's label: whole where the card has the room, else cut short with
// the whole text in its tool tip (a set's name can be of any length).
ElidedLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new ElidedLabel(Qt::ElideRight, parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setFullText(text);
    return label;
}

// A row's name keeps up to about ten characters whole, at whatever font the
// desktop sets meanwhile; its value gives way first.
int rowNameLeast(int whole, const QFontMetrics &metrics)
{
    return std::min(whole, metrics.averageCharWidth() * 10);
}

class RowName : public ElidedLabel
{
public:
    using ElidedLabel::ElidedLabel;

    QSize minimumSizeHint() const override
    {
        return {rowNameLeast(wholeWidth(), fontMetrics()), ElidedLabel::minimumSizeHint().height()};
    }
};

// The width a text takes whole in a label of this font, as ElidedLabel
// measures it.
int wholeTextWidth(const QString &text, const QFont &font)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The least width a layout gives the widget, as Qt's layouts work it out.
int layoutLeast(const QWidget *widget)
{
    const bool shrinks = widget->sizePolicy().horizontalPolicy() & QSizePolicy::ShrinkFlag;
    const int hint = shrinks ? widget->minimumSizeHint().width()
                             : std::max(widget->sizeHint().width(), widget->minimumSizeHint().width());
    return std::max(hint, widget->minimumWidth());
}

ElidedLabel *rowName(const QString &text, QWidget *parent)
{
    auto *label = new RowName(Qt::ElideRight, parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setFullText(text);
    return label;
}

QString fullText(const QLabel *label)
{
    if (const auto *elided = qobject_cast<const ElidedLabel *>(label))
        return elided->fullText();
    return label->text();
}

} // namespace

QLabel *InspectorSection::addRow(const QString &label, const QString &value, const QString &help)
{
    ElidedLabel *name = rowName(label, m_card);
    auto *text = rowLabel(value, m_card);
    setEnabledColor(text, QPalette::WindowText, secondary(this));
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!help.isEmpty()) {
        name->setHelp(help);
        text->setHelp(help);
    }
    m_rows.push_back({name, text});
    m_grid->addWidget(name, int(m_rows.size()) - 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->addWidget(text, int(m_rows.size()) - 1, 1);
    return text;
}

void InspectorSection::addWidgetRow(const QString &label, QWidget *widget)
{
    ElidedLabel *name = rowName(label, m_card);
    widget->setParent(m_card);
    m_rows.push_back({name, widget});
    m_grid->addWidget(name, int(m_rows.size()) - 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->addWidget(widget, int(m_rows.size()) - 1, 1);
}

void InspectorSection::clearRows()
{
    // Rows holding an editor stay; the labelled text rows are made again.
    std::vector<Row> kept;
    for (const Row &row : m_rows) {
        if (!qobject_cast<QLabel *>(row.field)) {
            kept.push_back(row);
            continue;
        }
        delete row.label;
        delete row.field;
    }
    if (kept.size() == m_rows.size())
        return;
    m_rows = std::move(kept);
    placeRows();
}

QString InspectorSection::rowValue(const QString &label) const
{
    for (const Row &row : m_rows) {
        const auto *value = qobject_cast<const QLabel *>(row.field);
        if (value && fullText(row.label) == label)
            return fullText(value);
    }
    return {};
}

int InspectorSection::wholeRowsWidth(int within) const
{
    std::vector<RowWidths> rows;
    for (const Row &row : m_rows) {
        if (const auto *picker = qobject_cast<const QComboBox *>(row.field))
            rows.push_back(pickerRowWidths(fullText(row.label), picker, picker->currentText()));
        else
            rows.push_back({row.label->sizeHint().width(), row.field->sizeHint().width()});
    }
    return wholeRowsWidth(rows, within);
}

int InspectorSection::wholeRowsWidth(const std::vector<RowWidths> &rows, int within) const
{
    RowCounts counts;
    for (const RowWidths &row : rows)
        counts.add(row);
    return wholeRowsWidth(counts, within);
}

void InspectorSection::RowCounts::add(const RowWidths &row)
{
    ++names[row.name];
    ++values[row.value];
}

void InspectorSection::RowCounts::remove(const RowWidths &row)
{
    const auto drop = [](std::map<int, int> &counts, int width) {
        const auto found = counts.find(width);
        if (found != counts.end() && --found->second <= 0)
            counts.erase(found);
    };
    drop(names, row.name);
    drop(values, row.value);
}

int InspectorSection::wholeRowsWidth(const RowCounts &rows, int within) const
{
    const QMargins inside = m_column->contentsMargins();
    const int around = m_grid->horizontalSpacing() + inside.left() + inside.right() + 2 * m_card->frameWidth();
    // The widest of the widths at most `room`; 0 for none.
    const auto widestWithin = [](const std::map<int, int> &counts, int room) {
        const auto above = counts.upper_bound(room);
        return above == counts.begin() ? 0 : std::max(0, std::prev(above)->first);
    };
    // The names share a column as wide as the widest; a name too long for
    // any width stays cut.
    const int names = widestWithin(rows.names, within - around);
    // A value too long for any width stays cut, and asks for nothing.
    const int values = widestWithin(rows.values, within - around - names);
    return values > 0 ? names + values + around : 0;
}

QFont InspectorSection::rowFont() const
{
    return m_card->font();
}

InspectorSection::RowWidths InspectorSection::rowWidths(const QString &name, const QString &value) const
{
    return {wholeTextWidth(name, m_card->font()), wholeTextWidth(value, m_card->font())};
}

InspectorSection::RowWidths InspectorSection::pickerRowWidths(const QString &name, const QComboBox *picker,
                                                              const QString &text) const
{
    // A picker is as wide as a few letters: the name it shows is whole at
    // what that name takes beyond them.
    const QFontMetrics metrics = picker->fontMetrics();
    const int beyond = metrics.horizontalAdvance(text)
                     - picker->minimumContentsLength() * metrics.horizontalAdvance(QLatin1Char('X'));
    return {wholeTextWidth(name, m_card->font()), picker->sizeHint().width() + std::max(0, beyond)};
}

int InspectorSection::leastWidthWith(const QWidget *widget) const
{
    const QMargins inside = m_column->contentsMargins();
    return layoutLeast(widget) + inside.left() + inside.right() + 2 * m_card->frameWidth();
}

int InspectorSection::leastWidthWithRow(const QString &name) const
{
    const QMargins inside = m_column->contentsMargins();
    int names = rowNameLeast(wholeTextWidth(name, m_card->font()), m_card->fontMetrics());
    int values = 0;
    for (const Row &row : m_rows) {
        names = std::max(names, layoutLeast(row.label));
        values = std::max(values, layoutLeast(row.field));
    }
    return names + m_grid->horizontalSpacing() + values + inside.left() + inside.right() + 2 * m_card->frameWidth();
}

QStringList InspectorSection::rowLabels() const
{
    QStringList labels;
    for (const Row &row : m_rows)
        labels.append(fullText(row.label));
    return labels;
}

SingleSampleInspector::SingleSampleInspector(library::LibraryStore &store, audio::PreviewPlayer &player,
                                             QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("singleSampleInspector"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *top = new InspectorSection(QString(), this);
    m_waveform = new WaveformView(top);
    // Its accent stands on the card it is drawn on.
    m_waveform->setBackgroundRole(QPalette::Base);
    m_waveform->setFixedHeight(80);
    top->content()->addWidget(m_waveform);
    auto *playRow = new QHBoxLayout;
    m_play = new PlayButton(library::Sample{}, m_store, player, top);
    playRow->addWidget(m_play);
    m_duration = secondaryLabel(QString(), top);
    m_duration->setObjectName(QStringLiteral("duration"));
    playRow->addWidget(m_duration);
    playRow->addStretch(1);
    static_cast<QVBoxLayout *>(top->content())->addLayout(playRow);

    auto *name = new InspectorSection(QStringLiteral("Name"), this);
    m_name = new QLineEdit(name);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    // Each edit is saved as it is typed, untrimmed.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        Q_EMIT editing();
        m_store.rename(m_sample.id, text);
    });
    returnToStartOnLeaving(m_name);
    name->content()->addWidget(m_name);

    auto *tags = new InspectorSection(QStringLiteral("Tags"), this);
    m_tags = new TagEditor(m_store, tags);
    connect(m_tags, &TagEditor::editing, this, &SingleSampleInspector::editing);
    tags->content()->addWidget(m_tags);

    m_organize = new InspectorSection(QStringLiteral("Organize"), this);
    m_folder = new FolderPicker(m_store);
    // Beside its label in a narrow column under a large font.
    m_folder->setMinimumContentsLength(6);
    m_organize->addWidgetRow(QStringLiteral("Folder"), m_folder);

    m_cutFrom = new InspectorSection(QStringLiteral("Cut From"), this);
    m_adjust = new QPushButton(QStringLiteral("Adjust in Recording…"), m_cutFrom);
    m_adjust->setObjectName(QStringLiteral("adjustInRecording"));
    connect(m_adjust, &QPushButton::clicked, this, [this] {
        if (!m_sample.region)
            return;
        library::SourceFocus focus;
        focus.sourceID = m_sample.region->sourceID;
        focus.sampleID = m_sample.id;
        m_store.setSourceFocus(focus);
    });
    m_cutFrom->content()->addWidget(m_adjust);

    m_sourceFile = new InspectorSection(QStringLiteral("Source File"), this);
    m_editAsSource = new QPushButton(QStringLiteral("Edit as Source Audio…"), m_sourceFile);
    m_editAsSource->setObjectName(QStringLiteral("editAsSource"));
    m_editAsSource->setToolTip(QStringLiteral(
        "Open the whole sample in the source editor to trim it. Sets using this sample get the trimmed version."));
    connect(m_editAsSource, &QPushButton::clicked, this, [this] { m_store.openAsSource(m_sample.id); });
    static_cast<QVBoxLayout *>(m_sourceFile->content())->insertWidget(0, m_editAsSource);

    m_volca = new InspectorSection(QStringLiteral("On the Volca"), this);

    m_sections = {top, name, tags, m_organize, m_cutFrom, m_sourceFile, m_volca};
    for (InspectorSection *section : m_sections)
        column->addWidget(section);
    column->addStretch(1);
}

void SingleSampleInspector::setSample(const library::Sample &sample)
{
    const bool another = sample.id != m_sample.id;
    m_sample = sample;
    refresh();
    // Another sample's name shows from its start, whatever had the focus.
    if (another)
        m_name->setCursorPosition(0);
}

void SingleSampleInspector::followEdit()
{
    std::optional<library::Sample> stored = m_store.sample(m_sample.id);
    if (!stored || *stored == m_sample)
        return;
    const bool renamed = stored->name != m_sample.name;
    m_sample = std::move(*stored);
    if (!renamed)
        return;
    m_play->setSample(m_sample);
    if (m_name->text() != m_sample.name) {
        m_name->setText(m_sample.name);
        showNameFromStart(m_name);
    }
}

QStringList SingleSampleInspector::sectionTitles() const
{
    QStringList titles;
    for (const InspectorSection *section : m_sections)
        if (!section->isHidden())
            titles.append(section->title());
    return titles;
}

int SingleSampleInspector::wholeRowsWidth(int within) const
{
    const QMargins margins = layout()->contentsMargins();
    const int around = margins.left() + margins.right();
    int width = 0;
    for (const InspectorSection *section : m_sections)
        if (!section->isHidden())
            width = std::max(width, section->wholeRowsWidth(within - around));
    return width + around;
}

QSize SingleSampleInspector::minimumSizeHint() const
{
    QSize least = QWidget::minimumSizeHint();
    const QMargins margins = layout()->contentsMargins();
    const int around = margins.left() + margins.right();
    least.setWidth(std::max({least.width(), m_cutFrom->leastWidthWith(m_adjust) + around,
                             m_sourceFile->leastWidthWith(m_editAsSource) + around,
                             m_organize->leastWidthWithRow(QStringLiteral("Imported with")) + around}));
    return least;
}

InspectorSection *SingleSampleInspector::section(const QString &title) const
{
    for (InspectorSection *section : m_sections)
        if (section->title() == title)
            return section;
    return nullptr;
}

void SingleSampleInspector::refresh()
{
    const library::Sample &sample = m_sample;
    m_waveform->setPeaks(sample.peaks);
    m_play->setSample(sample);
    m_duration->setText(library::Format::duration(sample.duration));

    // The field shows the stored name; while the user types the two agree,
    // so the cursor stays where it is.
    const std::optional<library::Sample> stored = m_store.sample(sample.id);
    const QString name = stored ? stored->name : QString();
    if (m_name->text() != name) {
        m_name->setText(name);
        showNameFromStart(m_name);
    }

    m_tags->setIDs({sample.id});
    m_folder->setIDs({sample.id});

    m_organize->clearRows();
    if (const auto record = m_store.importRecordOwning(sample.id))
        m_organize->addRow(QStringLiteral("Imported with"), record->name,
                           QStringLiteral("Removing that import deletes this sample"));

    m_cutFrom->clearRows();
    const std::optional<library::SourceAudio> source =
        sample.region ? m_store.source(sample.region->sourceID) : std::nullopt;
    m_cutFrom->setVisible(source.has_value());
    if (source) {
        m_cutFrom->addRow(QStringLiteral("Recording"), source->name);
        const double rate = source->sampleRate;
        const auto at = [&](qint64 frame) {
            return library::Format::position(rate > 0 ? double(frame) / rate : 0.0);
        };
        m_cutFrom->addRow(QStringLiteral("Position"),
                          at(sample.region->startFrame) + QStringLiteral(" – ") + at(sample.region->endFrame));
    }

    m_sourceFile->clearRows();
    m_editAsSource->setVisible(!sample.region);
    m_sourceFile->addRow(QStringLiteral("Format"), sample.formatDescription());
    m_sourceFile->addRow(QStringLiteral("File size"), byteCountText(sample.fileSize));
    m_sourceFile->addRow(QStringLiteral("Added"), abbreviatedDateTimeText(sample.dateAdded));

    m_volca->clearRows();
    m_volca->addRow(QStringLiteral("Converted size"), byteCountText(sample.volcaBytes()));
    m_volca->addRow(QStringLiteral("Share of memory"),
                    percentText(sample.duration / library::VolcaSpec::memorySeconds));
    const std::vector<library::SetUsage> usage = m_store.setUsage(sample.id);
    if (usage.empty()) {
        m_volca->addRow(QStringLiteral("Sets"), QStringLiteral("Not in any set"));
    } else {
        for (const library::SetUsage &use : usage) {
            QStringList slots;
            for (const int slot : use.slots)
                slots.append(library::VolcaSpec::slotLabel(slot));
            m_volca->addRow(use.set.name, QStringLiteral("Slot ") + slots.join(QStringLiteral(", ")));
        }
    }
}

namespace {

using RowWidths = InspectorSection::RowWidths;
using RowCounts = InspectorSection::RowCounts;

// Texts whose widths the inspector keeps at most, by kind.
constexpr qsizetype kKeptTexts = 20000;
// Folders made since the last measure that are looked for one by one; more
// (an import's outline made while the inspector is hidden) are read with
// the whole outline.
constexpr std::size_t kMadeFoldersLookedFor = 64;

// A record of the library as the inspector's rows show it: what its rows
// are made from, and their widths as counted.
template <typename Shown>
struct KeptRecord
{
    QUuid id;
    Shown shown;
    std::vector<RowWidths> rows;
};

struct FolderShown
{
    QString name;
    int depth = 0;
};

struct SourceShown
{
    QString name;
    double duration = 0;
};

struct SetShown
{
    QString name;
    std::vector<std::optional<QUuid>> slots;
};

QUuid recordID(const library::FlatFolder &entry)
{
    return entry.folder.id;
}

template <typename Record>
QUuid recordID(const Record &record)
{
    return record.id;
}

template <typename Shown>
void count(RowCounts &counts, const KeptRecord<Shown> &record, bool adding)
{
    for (const RowWidths &row : record.rows)
        adding ? counts.add(row) : counts.remove(row);
}

// Brings `kept` in line with `records`, the store's list: records that kept
// their place are compared where they are, the others matched by id, so
// that only what differs is measured (`same` tells, `make` measures) and
// counted anew. A pass of comparisons where nothing moved.
template <typename Shown, typename Record, typename Same, typename Make>
void follow(std::vector<KeptRecord<Shown>> &kept, const std::vector<Record> &records, RowCounts &counts,
            const Same &same, const Make &make)
{
    const auto takeIn = [&](KeptRecord<Shown> &record, const Record &now) {
        if (same(record.shown, now))
            return;
        count(counts, record, false);
        record = make(now);
        count(counts, record, true);
    };
    std::size_t at = 0;
    for (; at < records.size() && at < kept.size() && kept[at].id == recordID(records[at]); ++at)
        takeIn(kept[at], records[at]);
    if (at == records.size() && at == kept.size())
        return;
    // Records came, went or moved from here on: the rest are found by id,
    // by index (never by address, the list being rebuilt meanwhile), the
    // first of an id kept twice.
    QHash<QUuid, std::size_t> left;
    for (std::size_t i = at; i < kept.size(); ++i)
        if (!left.contains(kept[i].id))
            left.insert(kept[i].id, i);
    std::vector<bool> taken(kept.size(), false);
    std::vector<KeptRecord<Shown>> rest;
    rest.reserve(records.size() - at);
    for (std::size_t j = at; j < records.size(); ++j) {
        const std::size_t i = left.value(recordID(records[j]), kept.size());
        if (i < kept.size() && !taken[i]) {
            taken[i] = true;
            KeptRecord<Shown> record = std::move(kept[i]);
            takeIn(record, records[j]);
            rest.push_back(std::move(record));
        } else {
            KeptRecord<Shown> record = make(records[j]);
            count(counts, record, true);
            rest.push_back(std::move(record));
        }
    }
    for (std::size_t i = at; i < kept.size(); ++i)
        if (!taken[i])
            count(counts, kept[i], false);
    kept.erase(kept.begin() + qsizetype(at), kept.end());
    std::move(rest.begin(), rest.end(), std::back_inserter(kept));
}

// The slots of the sample that takes the most of the set's slots, the first
// in slot order to reach that many: "Slot A1, B3". Empty for an empty set.
QString mostSlotsText(const library::SampleSet &set)
{
    // Counts by id; the leader is kept as an id, never as an address into
    // the table that grows meanwhile.
    QHash<QUuid, int> counts;
    std::optional<QUuid> most;
    int mostCount = 0;
    for (const std::optional<QUuid> &id : set.slots) {
        if (!id)
            continue;
        const int taken = ++counts[*id];
        if (taken > mostCount) {
            mostCount = taken;
            most = *id;
        }
    }
    if (!most)
        return {};
    QStringList labels;
    for (int slot = 0; slot < int(set.slots.size()); ++slot)
        if (set.slots[size_t(slot)] == most)
            labels.append(library::VolcaSpec::slotLabel(slot));
    return QStringLiteral("Slot ") + labels.join(QStringLiteral(", "));
}

} // namespace

// The rows any form could show, by kind, and the widths of their texts, kept
// from the store's notices: a change of folders, imports, recordings or
// sets measures the texts it brought and no others, and the widest rows
// that fit are read from the counts.
struct SampleInspector::Kept
{
    // What the widths were measured with; anything else measures all again.
    bool measured = false;
    QFont rowFont;
    QFont pickerFont;
    int pickerHint = 0;
    int pickerLetters = 0;
    // Widths of the texts met while these stay: in a row, and as a picker's
    // value.
    QHash<QString, int> textWidths;
    QHash<QString, int> pickerWidths;

    RowCounts organize;
    RowCounts cutFrom;
    RowCounts file;
    RowCounts volca;
    std::vector<KeptRecord<FolderShown>> folders;
    // Each kept folder's depth, for the folders made below it.
    QHash<QUuid, int> folderDepths;
    std::vector<KeptRecord<QString>> imports;
    std::vector<KeptRecord<SourceShown>> sources;
    std::vector<KeptRecord<SetShown>> sets;

    // What the notices since the last measure said changed.
    bool allFolders = true;
    std::vector<QUuid> madeFolders;
    bool importsChanged = true;
    bool sourcesChanged = true;
    bool allSets = true;
    QSet<QUuid> editedSets;

    // The width of a text in a row of the section, measured once while the
    // font stays.
    int textWidth(const InspectorSection &section, const QString &text)
    {
        if (textWidths.size() > kKeptTexts)
            textWidths.clear();
        const int known = textWidths.value(text, -1);
        if (known >= 0)
            return known;
        const int width = section.rowWidths(text, QString()).name;
        textWidths.insert(text, width);
        return width;
    }

    void forgetWidths()
    {
        measured = false;
        textWidths.clear();
        pickerWidths.clear();
        organize = {};
        cutFrom = {};
        file = {};
        volca = {};
        folders.clear();
        folderDepths.clear();
        imports.clear();
        sources.clear();
        sets.clear();
        allFolders = true;
        madeFolders.clear();
        importsChanged = true;
        sourcesChanged = true;
        allSets = true;
        editedSets.clear();
    }
};

SampleInspector::SampleInspector(library::LibraryStore &store, audio::PreviewPlayer &player, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_kept(std::make_unique<Kept>())
{
    setObjectName(QStringLiteral("SampleInspector"));
    m_stack = new QStackedLayout(this);

    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("noSelection"));
    auto *empty = new QVBoxLayout(m_placeholder);
    empty->addStretch(1);
    empty->addWidget(placeholderIcon(QStringLiteral(":/samples/assets/waveform.svg"), m_placeholder));
    auto *title = new QLabel(QStringLiteral("No Selection"), m_placeholder);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    auto *description = secondaryLabel(QStringLiteral("Select samples to see their details and tags."), m_placeholder);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    empty->addWidget(description);
    empty->addStretch(2);
    m_stack->addWidget(m_placeholder);

    auto *singlePage = new QWidget(this);
    auto *singleColumn = new QVBoxLayout(singlePage);
    singleColumn->setContentsMargins(12, 12, 12, 12);
    m_single = new SingleSampleInspector(m_store, player, singlePage);
    connect(m_single, &SingleSampleInspector::editing, this, &SampleInspector::editing);
    singleColumn->addWidget(m_single);
    m_stack->addWidget(singlePage);

    m_several = new QWidget(this);
    m_several->setObjectName(QStringLiteral("severalSamples"));
    auto *several = new QVBoxLayout(m_several);
    several->setContentsMargins(12, 12, 12, 12);
    several->setSpacing(14);
    m_summary = new InspectorSection(QString(), m_several);
    several->addWidget(m_summary);
    auto *tags = new InspectorSection(QStringLiteral("Tags"), m_several);
    m_severalTags = new TagEditor(m_store, tags);
    connect(m_severalTags, &TagEditor::editing, this, &SampleInspector::editing);
    tags->content()->addWidget(m_severalTags);
    several->addWidget(tags);
    m_severalOrganize = new InspectorSection(QStringLiteral("Organize"), m_several);
    m_severalFolder = new FolderPicker(m_store);
    m_severalFolder->setMinimumContentsLength(6);
    m_severalOrganize->addWidgetRow(QStringLiteral("Folder"), m_severalFolder);
    several->addWidget(m_severalOrganize);
    several->addStretch(1);
    m_stack->addWidget(m_several);

    using library::LibraryStore;
    connect(&m_store, &LibraryStore::samplesChanged, this, [this](const library::SampleChange &change) {
        // An edit in place (a name typed key by key, a tag, a sample added
        // elsewhere) changes no selection's makeup and nothing the sections
        // show but the name; the tag editors follow tags themselves.
        if (change.reaches(m_ids))
            refresh();
        else if (m_form == Form::single)
            m_single->followEdit();
    });
    connect(&m_store, &LibraryStore::setsChanged, this, &SampleInspector::refresh);
    connect(&m_store, &LibraryStore::foldersChanged, this, &SampleInspector::refresh);
    for (auto changed : {&LibraryStore::sourcesChanged, &LibraryStore::importsChanged})
        connect(&m_store, changed, this, &SampleInspector::refresh);
    // What the forms could show changed with these: what each says changed
    // is noted for the next measure.
    const auto forget = [this] {
        m_wanted.reset();
        // The column is fitted again.
        m_stack->invalidate();
    };
    connect(&m_store, &LibraryStore::setsChanged, this, [this, forget](const library::SetChange &change) {
        if (change.all)
            m_kept->allSets = true;
        else
            m_kept->editedSets.unite(change.sets);
        forget();
    });
    connect(&m_store, &LibraryStore::foldersChanged, this, [this, forget](const library::FolderChange &change) {
        std::vector<QUuid> &made = m_kept->madeFolders;
        if (!change.all)
            made.insert(made.end(), change.made.begin(), change.made.end());
        if (change.all || made.size() > kMadeFoldersLookedFor) {
            m_kept->allFolders = true;
            made.clear();
        }
        forget();
    });
    connect(&m_store, &LibraryStore::sourcesChanged, this, [this, forget] {
        m_kept->sourcesChanged = true;
        forget();
    });
    connect(&m_store, &LibraryStore::importsChanged, this, [this, forget] {
        m_kept->importsChanged = true;
        forget();
    });
    refresh();
}

SampleInspector::~SampleInspector() = default;

void SampleInspector::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_wanted.reset();
        m_kept->forgetWidths();
    }
}

int SampleInspector::wholeRowsWidth(int within) const
{
    if (m_form == Form::none)
        return 0;
    const QMargins margins = m_stack->currentWidget()->layout()->contentsMargins();
    const int around = margins.left() + margins.right();
    const int rows = m_form == Form::single
                       ? m_single->wholeRowsWidth(within - around)
                       : std::max(m_summary->wholeRowsWidth(within - around),
                                  m_severalOrganize->wholeRowsWidth(within - around));
    return rows + around;
}

int SampleInspector::wantedWidth(int within) const
{
    const int digits = int(QString::number(m_store.samples().size()).size());
    if (!m_wanted || m_wanted->within != within || m_wanted->digits != digits)
        m_wanted = Wanted{within, digits, measureWantedWidth(within)};
    return m_wanted->width;
}

int SampleInspector::measureWantedWidth(int within) const
{
    keepRows();
    // Every form's sections measure alike: the several samples' stand for
    // the one sample's, whose page adds its own margins.
    const QMargins page = m_several->layout()->contentsMargins();
    const int around = page.left() + page.right();
    const QMargins singlePage = m_single->parentWidget()->layout()->contentsMargins();
    const QMargins single = m_single->layout()->contentsMargins();
    const int singleAround = singlePage.left() + singlePage.right() + single.left() + single.right();
    const InspectorSection &section = *m_summary;
    const auto width = [&](const RowCounts &rows, int margins) {
        const int whole = section.wholeRowsWidth(rows, within - margins);
        return whole > 0 ? whole + margins : 0;
    };

    // Several samples: as many as the library holds, and their length.
    const QString count(QString::number(m_store.samples().size()).size(), QLatin1Char('8'));
    const auto row = [&](const QString &name, const QString &value) {
        return RowWidths{m_kept->textWidth(section, name), m_kept->textWidth(section, value)};
    };
    RowCounts several;
    several.add(row(QStringLiteral("Selected"), count + QStringLiteral(" samples")));
    several.add(row(QStringLiteral("Total length"), library::Format::duration(59999.9)));
    int widest = width(several, around);

    // The folder any samples lie in, and the import a sample came with.
    widest = std::max({widest, width(m_kept->organize, around), width(m_kept->organize, singleAround)});
    // Where a sample was cut from.
    widest = std::max(widest, width(m_kept->cutFrom, singleAround));
    // The file: the longest formats, sizes and dates.
    widest = std::max(widest, width(m_kept->file, singleAround));
    // Its place on the device, and the sets it is in: in each, the most
    // slots one sample takes there.
    widest = std::max(widest, width(m_kept->volca, singleAround));
    return widest;
}

void SampleInspector::keepRows() const
{
    Kept &k = *m_kept;
    const InspectorSection &section = *m_summary;
    const FolderPicker *picker = m_severalFolder;
    // Another font, or a picker of another size, measures every text again.
    const QFont rowFont = section.rowFont();
    const QFont pickerFont = picker->font();
    const int pickerHint = picker->sizeHint().width();
    const int pickerLetters = picker->minimumContentsLength();
    if (k.measured
        && (k.rowFont != rowFont || k.pickerFont != pickerFont || k.pickerHint != pickerHint
            || k.pickerLetters != pickerLetters))
        k.forgetWidths();

    const auto textWidth = [&](const QString &text) { return k.textWidth(section, text); };
    const auto row = [&](const QString &name, const QString &value) {
        return RowWidths{textWidth(name), textWidth(value)};
    };
    const auto folderRow = [&](const QString &text) {
        if (k.pickerWidths.size() > kKeptTexts)
            k.pickerWidths.clear();
        int value = k.pickerWidths.value(text, -1);
        if (value < 0) {
            value = section.pickerRowWidths(QString(), picker, text).value;
            k.pickerWidths.insert(text, value);
        }
        return RowWidths{textWidth(QStringLiteral("Folder")), value};
    };
    const auto folderText = [](const QString &name, int depth) {
        return QString(3 * depth, QLatin1Char(' ')) + name;
    };

    if (!k.measured) {
        k.measured = true;
        k.rowFont = rowFont;
        k.pickerFont = pickerFont;
        k.pickerHint = pickerHint;
        k.pickerLetters = pickerLetters;
        k.organize.add(folderRow(QStringLiteral("Multiple folders")));
        k.organize.add(folderRow(QStringLiteral("None (top level)")));
        for (const double rate : {88200.0, 192000.0}) {
            library::Sample sample;
            sample.sampleRate = rate;
            sample.channels = 2;
            k.file.add(row(QStringLiteral("Format"), sample.formatDescription()));
        }
        static constexpr std::array<qint64, 4> kSizes{999, 888'000, 88'888'888, 8'888'888'888};
        for (const qint64 bytes : kSizes)
            k.file.add(row(QStringLiteral("File size"), byteCountText(bytes)));
        for (int month = 1; month <= 12; ++month)
            for (const QTime time : {QTime(10, 58, 58), QTime(23, 58, 58)})
                k.file.add(row(QStringLiteral("Added"), abbreviatedDateTimeText(common::referenceSeconds(
                                                            QDateTime(QDate(2026, month, 28), time)))));
        for (const qint64 bytes : kSizes)
            k.volca.add(row(QStringLiteral("Converted size"), byteCountText(bytes)));
        for (const double share : {0.999, 9.999})
            k.volca.add(row(QStringLiteral("Share of memory"), percentText(share)));
        k.volca.add(row(QStringLiteral("Sets"), QStringLiteral("Not in any set")));
    }

    // Folders: those just made are found where they were put, below a
    // folder kept; any other change is read from the whole outline.
    if (k.allFolders) {
        const std::vector<library::FlatFolder> outline = m_store.flattenedFolders();
        follow(
            k.folders, outline, k.organize,
            [](const FolderShown &shown, const library::FlatFolder &entry) {
                return shown.depth == entry.depth && shown.name == entry.folder.name;
            },
            [&](const library::FlatFolder &entry) {
                return KeptRecord<FolderShown>{entry.folder.id,
                                               {entry.folder.name, entry.depth},
                                               {folderRow(folderText(entry.folder.name, entry.depth))}};
            });
        k.folderDepths.clear();
        for (const KeptRecord<FolderShown> &folder : k.folders)
            if (!k.folderDepths.contains(folder.id))
                k.folderDepths.insert(folder.id, folder.shown.depth);
    } else {
        const std::vector<library::Folder> &folders = m_store.folders();
        for (const QUuid &id : k.madeFolders) {
            // Made last, so looked for from the end.
            const auto made = std::find_if(folders.rbegin(), folders.rend(),
                                           [&](const library::Folder &folder) { return folder.id == id; });
            if (made == folders.rend() || k.folderDepths.contains(id))
                continue;
            int depth = 0;
            if (made->parentID) {
                const int parent = k.folderDepths.value(*made->parentID, -1);
                // Below no folder the outline reaches: not in it either.
                if (parent < 0)
                    continue;
                depth = parent + 1;
            }
            KeptRecord<FolderShown> record{id, {made->name, depth}, {folderRow(folderText(made->name, depth))}};
            count(k.organize, record, true);
            k.folders.push_back(std::move(record));
            k.folderDepths.insert(id, depth);
        }
    }
    k.allFolders = false;
    k.madeFolders.clear();

    if (std::exchange(k.importsChanged, false))
        follow(
            k.imports, m_store.imports(), k.organize,
            [](const QString &shown, const library::ImportRecord &record) { return shown == record.name; },
            [&](const library::ImportRecord &record) {
                return KeptRecord<QString>{record.id, record.name, {row(QStringLiteral("Imported with"), record.name)}};
            });

    if (std::exchange(k.sourcesChanged, false))
        follow(
            k.sources, m_store.sources(), k.cutFrom,
            [](const SourceShown &shown, const library::SourceAudio &source) {
                return shown.duration == source.duration && shown.name == source.name;
            },
            [&](const library::SourceAudio &source) {
                const QString end = library::Format::position(source.duration);
                return KeptRecord<SourceShown>{source.id,
                                               {source.name, source.duration},
                                               {row(QStringLiteral("Recording"), source.name),
                                                row(QStringLiteral("Position"), end + QStringLiteral(" – ") + end)}};
            });

    // Sets: those edited in place are looked at alone while the sets are
    // the same ones in the same order.
    const std::vector<library::SampleSet> &sets = m_store.sets();
    const auto setSame = [](const SetShown &shown, const library::SampleSet &set) {
        return shown.name == set.name && shown.slots == set.slots;
    };
    const auto setRecord = [&](const library::SampleSet &set) {
        KeptRecord<SetShown> record{set.id, {set.name, set.slots}, {}};
        if (const QString slots = mostSlotsText(set); !slots.isEmpty())
            record.rows.push_back(row(set.name, slots));
        return record;
    };
    bool inPlace = !k.allSets && k.sets.size() == sets.size();
    for (std::size_t i = 0; inPlace && i < sets.size(); ++i)
        inPlace = k.sets[i].id == sets[i].id;
    if (inPlace) {
        for (std::size_t i = 0; i < sets.size() && !k.editedSets.isEmpty(); ++i) {
            if (!k.editedSets.contains(sets[i].id) || setSame(k.sets[i].shown, sets[i]))
                continue;
            count(k.volca, k.sets[i], false);
            k.sets[i] = setRecord(sets[i]);
            count(k.volca, k.sets[i], true);
        }
    } else {
        follow(k.sets, sets, k.volca, setSame, setRecord);
    }
    k.allSets = false;
    k.editedSets.clear();
}

void SampleInspector::setIDs(const QSet<QUuid> &ids)
{
    if (ids == m_ids)
        return;
    m_ids = ids;
    refresh();
}

void SampleInspector::refresh()
{
    std::vector<const library::Sample *> selected;
    for (const std::size_t at : m_store.samplePositions(m_ids))
        selected.push_back(&m_store.samples()[at]);
    if (selected.empty()) {
        m_form = Form::none;
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    if (selected.size() == 1) {
        m_form = Form::single;
        m_single->setSample(*selected.front());
        m_stack->setCurrentWidget(m_single->parentWidget());
        return;
    }
    m_form = Form::several;
    double total = 0;
    for (const library::Sample *sample : selected)
        total += sample->duration;
    m_summary->clearRows();
    m_summary->addRow(QStringLiteral("Selected"), QString::number(selected.size()) + QStringLiteral(" samples"));
    m_summary->addRow(QStringLiteral("Total length"), library::Format::duration(total));
    m_severalTags->setIDs(m_ids);
    m_severalFolder->setIDs(m_ids);
    m_stack->setCurrentWidget(m_several);
}

} // namespace tarnwick::gui::samples
