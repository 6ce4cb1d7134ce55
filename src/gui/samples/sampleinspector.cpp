#include "gui/samples/sampleinspector.h"

#include "gui/common/displaytext.h"
#include "gui/common/elidedlabel.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/folderpicker.h"
#include "gui/common/icons.h"
#include "gui/common/playbutton.h"
#include "gui/common/waveformview.h"
#include "gui/samples/tageditor.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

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
class RowName : public ElidedLabel
{
public:
    using ElidedLabel::ElidedLabel;

    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        return {std::min(wholeWidth(), metrics.averageCharWidth() * 10),
                ElidedLabel::minimumSizeHint().height()};
    }
};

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
    const QMargins inside = m_column->contentsMargins();
    const int around = m_grid->horizontalSpacing() + inside.left() + inside.right() + 2 * m_card->frameWidth();
    // The names share a column as wide as the widest.
    int names = 0;
    for (const Row &row : m_rows)
        names = std::max(names, row.label->sizeHint().width());
    int values = 0;
    for (const Row &row : m_rows) {
        int value = row.field->sizeHint().width();
        // A picker is as wide as a few letters: the name it shows is whole
        // at what that name takes beyond them.
        if (const auto *picker = qobject_cast<const QComboBox *>(row.field)) {
            const QFontMetrics metrics = picker->fontMetrics();
            value += std::max(0, metrics.horizontalAdvance(picker->currentText())
                                     - picker->minimumContentsLength() * metrics.horizontalAdvance(QLatin1Char('X')));
        }
        // A value too long for any width stays cut, and asks for nothing.
        if (names + value + around <= within)
            values = std::max(values, value);
    }
    return values > 0 ? names + values + around : 0;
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
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { m_store.rename(m_sample.id, text); });
    name->content()->addWidget(m_name);

    auto *tags = new InspectorSection(QStringLiteral("Tags"), this);
    m_tags = new TagEditor(m_store, tags);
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
    m_sample = sample;
    refresh();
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
    if (m_name->text() != m_sample.name)
        m_name->setText(m_sample.name);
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
    if (m_name->text() != name)
        m_name->setText(name);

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

SampleInspector::SampleInspector(library::LibraryStore &store, audio::PreviewPlayer &player, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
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
    tags->content()->addWidget(m_severalTags);
    several->addWidget(tags);
    auto *organize = new InspectorSection(QStringLiteral("Organize"), m_several);
    m_severalFolder = new FolderPicker(m_store);
    m_severalFolder->setMinimumContentsLength(6);
    organize->addWidgetRow(QStringLiteral("Folder"), m_severalFolder);
    several->addWidget(organize);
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
    refresh();
}

int SampleInspector::wholeRowsWidth(int within) const
{
    if (m_form == Form::none)
        return 0;
    const QMargins margins = m_stack->currentWidget()->layout()->contentsMargins();
    const int around = margins.left() + margins.right();
    const int rows = m_form == Form::single ? m_single->wholeRowsWidth(within - around)
                                            : m_summary->wholeRowsWidth(within - around);
    return rows + around;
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
