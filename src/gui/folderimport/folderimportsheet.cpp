/*
 * Shows a folder import as a dialog of four pages that follow the session's phase. User input goes
 * from a control into the session; the session's signals then come back to the sync methods, which
 * copy its state into the controls with their signals blocked, so the session stays the one place
 * where the options live. The review form is built when the scan has arrived and the finished page
 * when the result has. Showing the dialog starts the scan, and closing or destroying it cancels
 * work still running.
 */
#include "gui/folderimport/folderimportsheet.h"

#include "audio/rex/rexdecoder.h"
#include "common/uuidtext.h"
#include "gui/common/displaytext.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/fontpoints.h"
#include "gui/common/formsection.h"
#include "gui/common/icons.h"
#include "gui/common/phasefocus.h"
#include "gui/common/statuscolors.h"
#include "gui/folderimport/folderimportsession.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::folderimport {

namespace {

using archive::REXImportMode;
using archive::ScannedFile;
using Kind = FolderImportSession::Phase::Kind;

// Used as indexes into the page stack, so the order has to match the order in which build() adds
// the pages.
enum Page { scanningPage, reviewPage, importingPage, finishedPage };

QString folderName(const QString &url)
{
    // fileName() of a path that ends in a slash is empty, so cleanPath() takes the slash off
    // first: /loops/Kicks/ becomes /loops/Kicks and gives Kicks.
    return QFileInfo(QDir::cleanPath(url)).fileName();
}

QString quoted(const QString &text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

QString files(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QFont monospaced(const QWidget *widget)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(widget->font().pointSizeF());
    return font;
}

QFont headline(const QWidget *widget)
{
    QFont font = widget->font();
    font.setWeight(QFont::DemiBold);
    return font;
}

QLabel *monoLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Texts here come from file extensions, and a label left to detect the format could read one
    // as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(monospaced(parent));
    return label;
}

QLabel *plainSecondary(const QString &text, QWidget *parent)
{
    QLabel *label = secondaryLabel(text, parent);
    // These labels sit in one-line rows beside other widgets, where wrapping would make the row
    // taller instead of asking for its width.
    label->setWordWrap(false);
    return label;
}

// The form of the review screen: what the scan found and the options of the
// import, written straight into the session.
class FolderImportReview : public QWidget
{
public:
    // Builds the sections top to bottom, then connects, then fills. The REX and source sections
    // are made only when the scan has something for them, and their control pointers stay null
    // otherwise. The destinations and sync() come last because they write to widgets that the make
    // functions create.
    FolderImportReview(FolderImportSession &session, const archive::FolderScan &scan, library::LibraryStore &store,
                       QWidget *parent)
        : QWidget(parent)
        , m_session(session)
        , m_scan(scan)
        , m_store(store)
    {
        setObjectName(QStringLiteral("FolderImportReview"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        layout->addWidget(makeFormats());
        layout->addWidget(makeLength());
        if (m_session.hasREX())
            layout->addWidget(makeREX());
        if (!m_scan.sources.empty())
            layout->addWidget(makeSources());
        layout->addWidget(makeDestination());
        layout->addWidget(makeSummary());

        connect(&m_session, &FolderImportSession::optionsChanged, this, [this] { sync(); });
        // A change in the store's samples can change which files count as duplicates, so the
        // summary is worked out again.
        connect(&m_store, &library::LibraryStore::samplesChanged, this, [this] { sync(); });
        // Folders are rebuilt apart from sync(), which runs at every option change and needs the
        // selection only.
        connect(&m_store, &library::LibraryStore::foldersChanged, this, [this] { fillDestinations(); });
        fillDestinations();
        sync();
    }

    // The footer of the formats section.
    static QString unsupportedFootnote(const archive::FolderScan &scan)
    {
        // Each check below adds its sentence independently, so a scan with .nki files and 3 other
        // files gives this sentence, the Kontakt one and the count of 3.
        QString text = QStringLiteral("Untick formats you don't want.");
        const auto unsupportedHas = [&scan](std::initializer_list<const char *> exts) {
            return std::ranges::any_of(exts, [&scan](const char *ext) {
                return scan.unsupported.contains(QString::fromLatin1(ext));
            });
        };
        if (std::ranges::any_of(scan.unsupported,
                                [](const auto &entry) { return audio::REXDecoder::extensions().contains(entry.first); }))
            text += QStringLiteral(" REX support isn't installed in this build, so .rx2/.rex files can't be read.");
        if (std::ranges::any_of(scan.files, [](const ScannedFile &file) { return file.ext == QStringLiteral("ncw"); }))
            text += QStringLiteral(" Kontakt .ncw files are decoded to lossless WAV as they're imported.");
        if (unsupportedHas({"nki", "nkx", "nkm", "nkc", "nkr", "nicnt"}))
            text += QStringLiteral(" Kontakt .nki/.nkm files are instrument settings, not audio; .nkx containers are "
                                   "usually encrypted. Their audio, if it's loose .ncw or .wav files, is listed above.");
        if (unsupportedHas({"rx2", "rex", "rcy", "rfl", "sxt", "smp"}))
            text += QStringLiteral(" Reason and ReCycle formats need exporting to WAV from Reason first.");
        if (scan.otherCount == 1)
            text += QStringLiteral(" 1 other file (a preset, document or image) was ignored.");
        else if (scan.otherCount > 1)
            text += QLatin1Char(' ') + QString::number(scan.otherCount) +
                    QStringLiteral(" other files (presets, documents, images) were ignored.");
        return text;
    }

    static QString unreadableTitle(const std::vector<QString> &unreadable)
    {
        const qint64 count = qint64(unreadable.size());
        QString text = files(count) + QStringLiteral(" couldn't be opened and will be skipped");
        // Lower-casing lets A.NCW match as well. Two paths of which one ends so give: 2 files
        // couldn't be opened and will be skipped (some are .ncw files that may be encrypted).
        const bool ncw = std::ranges::any_of(
            unreadable, [](const QString &path) { return path.toLower().endsWith(QStringLiteral(".ncw")); });
        return text + (ncw ? QStringLiteral(" (some are .ncw files that may be encrypted).") : QStringLiteral("."));
    }

    // Empty when no file of an enabled format is over the limit.
    static QString overLimitText(const FolderImportSession &session)
    {
        const std::optional<double> limit = session.maxSeconds();
        if (!limit)
            return {};
        qint64 count = 0;
        double longest = 0;
        // Goes over the files of enabled formats and not importList(), which has already dropped
        // the long ones this text is about.
        for (const ScannedFile &file : session.ofEnabledTypes()) {
            // The same exemption as in importList(): in slices mode a loop's length doesn't keep
            // it out, so it mustn't be reported as skipped.
            if (file.rexSlices && session.rexMode() == REXImportMode::slices)
                continue;
            // With a limit of 30 and files of 12, 45 and 90 seconds, the count ends at 2 and the
            // longest at 90. A file of exactly 30 isn't counted.
            if (file.duration > *limit) {
                ++count;
                longest = std::max(longest, file.duration);
            }
        }
        if (count == 0)
            return {};
        return QString::number(count) + (count == 1 ? QStringLiteral(" file is") : QStringLiteral(" files are")) +
               QStringLiteral(" longer and will be skipped (longest ") + library::Format::clock(longest) +
               QStringLiteral(").");
    }

private:
    FormSection *makeFormats()
    {
        auto *section = new FormSection(QStringLiteral("Found in ") + quoted(folderName(m_session.url())), this);
        section->setObjectName(QStringLiteral("formatsSection"));
        QVBoxLayout *rows = section->body();
        if (m_scan.files.empty()) {
            QLabel *none = secondaryLabel(QStringLiteral("No audio files this app can read were found."), section);
            none->setObjectName(QStringLiteral("noAudioFiles"));
            rows->addWidget(none);
        }
        for (const FolderImportSession::ExtensionCount &entry : m_session.extensionCounts()) {
            auto *row = new QWidget(section);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto *box = new QCheckBox(QLatin1Char('.') + entry.ext, row);
            box->setObjectName(QStringLiteral("format.") + entry.ext);
            box->setFont(monospaced(this));
            line->addWidget(box);
            line->addStretch(1);
            QLabel *count = plainSecondary(files(entry.count) + QStringLiteral(" \u00B7 ") +
                                               byteCountText(entry.bytes),
                                           row);
            count->setObjectName(QStringLiteral("formatCount.") + entry.ext);
            line->addWidget(count);
            // The box writes to the session, whose optionsChanged runs sync() and sets the same
            // box with its signals blocked, so it doesn't loop. The extension is captured by value
            // because the loop's entry is gone by the time of a click.
            connect(box, &QCheckBox::toggled, this,
                    [this, ext = entry.ext](bool on) { m_session.setExtensionEnabled(ext, on); });
            // Kept by extension so that sync() can set each box from the enabled set; boxes start
            // unticked and get their first state there.
            m_formatBoxes.push_back({entry.ext, box});
            rows->addWidget(row);
        }
        // The scan is const, and ordering by count needs a copy that can be sorted. Equal counts
        // keep the order the scan's container gave.
        std::vector<std::pair<QString, qint64>> unsupported(m_scan.unsupported.begin(), m_scan.unsupported.end());
        std::stable_sort(unsupported.begin(), unsupported.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        const auto &names = archive::FolderScanner::unsupportedNames();
        for (const auto &[ext, count] : unsupported) {
            auto *row = new QWidget(section);
            row->setObjectName(QStringLiteral("unsupported.") + ext);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto *icon = new QLabel(row);
            icon->setPixmap(symbolIcon(QStringLiteral("emblem-unreadable"),
                                       QStringLiteral(":/folderimport/assets/xmark.svg"),
                                       palette().color(QPalette::PlaceholderText))
                                .pixmap(16, 16));
            line->addWidget(icon);
            line->addWidget(monoLabel(QLatin1Char('.') + ext, row));
            const auto name = names.find(ext);
            QLabel *nameLabel = plainSecondary(name != names.end() ? name->second : QString(), row);
            nameLabel->setObjectName(QStringLiteral("name"));
            line->addWidget(nameLabel);
            line->addStretch(1);
            QLabel *countLabel = plainSecondary(files(count) + QStringLiteral(", can't be read"), row);
            countLabel->setObjectName(QStringLiteral("count"));
            line->addWidget(countLabel);
            rows->addWidget(row);
        }
        if (!m_scan.unreadable.empty()) {
            QLabel *title = nullptr;
            QWidget *label = symbolLabel(QStringLiteral("dialog-warning"), QStringLiteral(":/common/assets/warning.svg"),
                                         StatusColor::caution, &title, section);
            label->setObjectName(QStringLiteral("unreadable"));
            title->setObjectName(QStringLiteral("unreadableTitle"));
            title->setText(unreadableTitle(m_scan.unreadable));
            QStringList help;
            // The tip lists up to 20 paths to keep its height in bounds; with 35 unreadable files
            // the title says 35 and the tip shows the first 20.
            for (std::size_t i = 0; i < std::min<std::size_t>(20, m_scan.unreadable.size()); ++i)
                help << m_scan.unreadable[i];
            label->setToolTip(help.join(QLatin1Char('\n')));
            title->setToolTip(label->toolTip());
            rows->addWidget(label);
        }
        section->setFooter(unsupportedFootnote(m_scan));
        return section;
    }

    FormSection *makeLength()
    {
        auto *section = new FormSection(QStringLiteral("Length"), this);
        section->setObjectName(QStringLiteral("lengthSection"));
        auto *form = new QFormLayout;
        m_limit = new QComboBox(section);
        m_limit->setObjectName(QStringLiteral("lengthLimit"));
        // Each length is stored as a double, the type in which sync() looks it up.
        for (const int seconds : {5, 10, 20, 30, 60})
            m_limit->addItem(QString::number(seconds) + QStringLiteral(" seconds"), double(seconds));
        // Has no data, which the handler below takes as no limit. It has to stay the last item,
        // since sync() selects it by position.
        m_limit->addItem(QStringLiteral("No limit"));
        form->addRow(QStringLiteral("Skip files longer than"), m_limit);
        section->body()->addLayout(form);
        m_overLimit = secondaryLabel({}, section);
        m_overLimit->setObjectName(QStringLiteral("overLimit"));
        section->body()->addWidget(m_overLimit);
        section->setFooter(QStringLiteral("The whole Volca holds about ") +
                           QString::number(qint64(std::lround(library::VolcaSpec::memorySeconds))) +
                           QStringLiteral(" seconds, so songs and long loops are rarely useful."));
        // Connected after the items are in: the first item added to an empty combo box becomes
        // current, which would set the session's limit to 5 seconds. Index 3 now gives 30.0, and
        // index 5, without data, gives no limit.
        connect(m_limit, &QComboBox::currentIndexChanged, this, [this](int index) {
            const QVariant value = m_limit->itemData(index);
            m_session.setMaxSeconds(value.isValid() ? std::optional(value.toDouble()) : std::nullopt);
        });
        return section;
    }

    FormSection *makeREX()
    {
        auto *section = new FormSection(QStringLiteral("REX Loops"), this);
        section->setObjectName(QStringLiteral("rexSection"));
        auto *form = new QFormLayout;
        m_rexMode = new QComboBox(section);
        m_rexMode->setObjectName(QStringLiteral("rexMode"));
        // The mode travels as an int in the item data, so the handler can cast it back and sync()
        // can find it whatever the order of the items.
        m_rexMode->addItem(QStringLiteral("Whole loops"), int(REXImportMode::loop));
        m_rexMode->addItem(QStringLiteral("Individual slices"), int(REXImportMode::slices));
        m_rexMode->addItem(QStringLiteral("Both"), int(REXImportMode::both));
        form->addRow(QStringLiteral("Import REX loops as"), m_rexMode);
        section->body()->addLayout(form);
        section->setFooter(QStringLiteral("Slices of each loop go into a folder named after it, tagged \u201Cslice\u201D. "
                                          "Slices suit the Volca well: a drum loop becomes separate hits."));
        // Connected after the items for the same reason as the length limit: adding the first
        // would otherwise write its mode into the session.
        connect(m_rexMode, &QComboBox::currentIndexChanged, this, [this](int index) {
            m_session.setRexMode(REXImportMode(m_rexMode->itemData(index).toInt()));
        });
        return section;
    }

    FormSection *makeSources()
    {
        auto *section = new FormSection(QStringLiteral("Source Audio"), this);
        section->setObjectName(QStringLiteral("sourcesSection"));
        const qint64 count = qint64(m_scan.sources.size());
        m_includeSources = new QCheckBox(QStringLiteral("Import ") + QString::number(count) +
                                             (count == 1 ? QStringLiteral(" source recording")
                                                         : QStringLiteral(" source recordings")),
                                         section);
        m_includeSources->setObjectName(QStringLiteral("includeSources"));
        section->body()->addWidget(m_includeSources);
        qint64 bytes = 0;
        double longest = 0;
        for (const ScannedFile &file : m_scan.sources) {
            bytes += file.bytes;
            longest = std::max(longest, file.duration);
        }
        auto *form = new QFormLayout;
        auto *size = new QLabel(byteCountText(bytes) + QStringLiteral(" \u00B7 ") +
                                    library::Format::position(longest) + QStringLiteral(" longest"),
                                section);
        size->setObjectName(QStringLiteral("sourcesSize"));
        size->setTextFormat(Qt::PlainText);
        form->addRow(QStringLiteral("Size"), size);
        section->body()->addLayout(form);
        section->setFooter(QStringLiteral(
            "Long recordings that samples in this export were cut from. They go into Source Audio (recordings you "
            "already have are reused), so those samples can still be adjusted. The length limit doesn't apply to them."));
        connect(m_includeSources, &QCheckBox::toggled, this, [this](bool on) { m_session.setIncludeSources(on); });
        return section;
    }

    FormSection *makeDestination()
    {
        auto *section = new FormSection(QStringLiteral("Destination"), this);
        section->setObjectName(QStringLiteral("destinationSection"));
        auto *form = new QFormLayout;
        // Folders made while the sheet shows may be longer than it is wide.
        m_destination = new ElidedComboBox(section);
        m_destination->setObjectName(QStringLiteral("destination"));
        form->addRow(QStringLiteral("Put samples in"), m_destination);
        section->body()->addLayout(form);
        m_keepSubfolders = new QCheckBox(QStringLiteral("Keep the folder structure"), section);
        m_keepSubfolders->setObjectName(QStringLiteral("keepSubfolders"));
        section->body()->addWidget(m_keepSubfolders);
        m_skipDuplicates = new QCheckBox(QStringLiteral("Skip samples already in the library"), section);
        m_skipDuplicates->setObjectName(QStringLiteral("skipDuplicates"));
        m_skipDuplicates->setToolTip(QStringLiteral("Same name and same length as a sample you already have"));
        section->body()->addWidget(m_skipDuplicates);
        // The item data is new, top or a folder's id as text. The separator and an index of -1
        // have none, so the choice comes out empty and the session keeps its destination.
        connect(m_destination, &QComboBox::currentIndexChanged, this, [this](int index) {
            const QString choice = m_destination->itemData(index).toString();
            if (choice == QStringLiteral("new"))
                m_session.setDestination(archive::ImportDestination::newFolder());
            else if (choice == QStringLiteral("top"))
                m_session.setDestination(archive::ImportDestination::topLevel());
            else if (!choice.isEmpty())
                m_session.setDestination(archive::ImportDestination::existing(QUuid::fromString(choice)));
        });
        connect(m_keepSubfolders, &QCheckBox::toggled, this, [this](bool on) { m_session.setKeepSubfolders(on); });
        connect(m_skipDuplicates, &QCheckBox::toggled, this, [this](bool on) { m_session.setSkipDuplicates(on); });
        return section;
    }

    FormSection *makeSummary()
    {
        auto *section = new FormSection({}, this);
        section->setObjectName(QStringLiteral("summarySection"));
        m_summary = new QFormLayout;
        m_willImport = new QLabel(section);
        m_willImport->setObjectName(QStringLiteral("willImport"));
        m_summary->addRow(QStringLiteral("Will import"), m_willImport);
        m_alreadyIn = new QLabel(section);
        m_alreadyIn->setObjectName(QStringLiteral("alreadyInLibrary"));
        m_summary->addRow(QStringLiteral("Already in library"), m_alreadyIn);
        section->body()->addLayout(m_summary);
        if (!m_scan.entries.empty()) {
            QLabel *restored = secondaryLabel(
                QStringLiteral("This folder was exported from Tarnwick, so names and tags will be restored."), section);
            restored->setObjectName(QStringLiteral("manifestNote"));
            section->body()->addWidget(restored);
        }
        return section;
    }

    void fillDestinations()
    {
        // Without the block, clear() and the first addItem() would each report a new index, and
        // the handler would replace a folder the user chose with the new-folder choice.
        const QSignalBlocker block(m_destination);
        m_destination->clear();
        m_destination->addItem(QStringLiteral("New folder ") + quoted(folderName(m_session.url())), QStringLiteral("new"));
        m_destination->addItem(QStringLiteral("Top level of the library"), QStringLiteral("top"));
        if (!m_store.folders().empty()) {
            m_destination->insertSeparator(m_destination->count());
            // Three spaces per level show the nesting: a folder at depth 2 is indented by 6. The
            // id goes along as data, so folders with the same name stay apart.
            for (const library::FlatFolder &entry : m_store.flattenedFolders())
                m_destination->addItem(QStringLiteral("   ").repeated(entry.depth) + entry.folder.name,
                                       common::uuidString(entry.folder.id));
        }
        selectDestination();
    }

    // Turns the session's destination back into the item data used by the handler in
    // makeDestination(), then looks that up. The words new and top and the form of the id have to
    // be the same in both, or the lookup finds no item.
    void selectDestination()
    {
        const archive::ImportDestination destination = m_session.destination();
        QString choice;
        switch (destination.kind) {
        case archive::ImportDestination::Kind::newFolder:
            choice = QStringLiteral("new");
            break;
        case archive::ImportDestination::Kind::topLevel:
            choice = QStringLiteral("top");
            break;
        case archive::ImportDestination::Kind::existing:
            choice = common::uuidString(destination.folderID);
            break;
        }
        const QSignalBlocker block(m_destination);
        m_destination->setCurrentIndex(m_destination->findData(choice));
    }

    // Copies the session's options into the controls and works out the texts that depend on them.
    // It runs after every option change, also one made by the control the user just clicked, so
    // each control is set under a blocker that ends with its scope.
    void sync()
    {
        for (const auto &[ext, box] : m_formatBoxes) {
            const QSignalBlocker block(box);
            box->setChecked(m_session.enabledExtensions().contains(ext));
        }
        {
            const QSignalBlocker block(m_limit);
            const std::optional<double> limit = m_session.maxSeconds();
            // The default of 30 finds index 3. Without a limit the last of the 6 items is taken,
            // index 5.
            m_limit->setCurrentIndex(limit ? m_limit->findData(*limit) : m_limit->count() - 1);
        }
        const QString overLimit = overLimitText(m_session);
        m_overLimit->setText(overLimit);
        // An empty label would still take up a line's space in the layout, so it is hidden.
        m_overLimit->setVisible(!overLimit.isEmpty());
        if (m_rexMode) {
            const QSignalBlocker block(m_rexMode);
            m_rexMode->setCurrentIndex(m_rexMode->findData(int(m_session.rexMode())));
        }
        if (m_includeSources) {
            const QSignalBlocker block(m_includeSources);
            m_includeSources->setChecked(m_session.includeSources());
        }
        selectDestination();
        {
            const QSignalBlocker blockKeep(m_keepSubfolders);
            const QSignalBlocker blockSkip(m_skipDuplicates);
            m_keepSubfolders->setChecked(m_session.keepSubfolders());
            m_skipDuplicates->setChecked(m_session.skipDuplicates());
        }
        // With 40 samples in the import list and 6 known duplicates, the first line reads 34
        // samples and the second 6 skipped.
        const qint64 duplicates = m_session.duplicateCount(m_store.duplicateKeys());
        m_willImport->setText(QString::number(m_session.expectedImports(m_store.duplicateKeys())) +
                              QStringLiteral(" samples"));
        m_alreadyIn->setText(QString::number(duplicates) + QStringLiteral(" skipped"));
        // Hides the field together with its caption; the row appears again once a duplicate turns
        // up, for example when skipping is ticked.
        m_summary->setRowVisible(m_alreadyIn, duplicates >= 1);
    }

    FolderImportSession &m_session;
    const archive::FolderScan m_scan;
    library::LibraryStore &m_store;

    std::vector<std::pair<QString, QCheckBox *>> m_formatBoxes;
    QComboBox *m_limit = nullptr;
    QLabel *m_overLimit = nullptr;
    // This and m_includeSources may stay null for the life of the form; code that touches them has
    // to check.
    QComboBox *m_rexMode = nullptr;
    QCheckBox *m_includeSources = nullptr;
    QComboBox *m_destination = nullptr;
    QCheckBox *m_keepSubfolders = nullptr;
    QCheckBox *m_skipDuplicates = nullptr;
    QFormLayout *m_summary = nullptr;
    QLabel *m_willImport = nullptr;
    QLabel *m_alreadyIn = nullptr;
};

} // namespace

FolderImportView::FolderImportView(std::unique_ptr<FolderImportSession> session, library::LibraryStore &store,
                                   QWidget *parent)
    : QDialog(parent)
    , m_session(std::move(session))
    , m_store(store)
{
    // Builds the pages without touching the folder; the scan waits for the first show event.
    build();
}

FolderImportView::~FolderImportView()
{
    // For a dialog destroyed without having been closed; after done() this finds m_left set and
    // does nothing.
    leave();
}

QString FolderImportView::importButtonTitle() const
{
    // An empty title tells syncImportButton() to hide the button. The list is asked and not the
    // count: when its files are all duplicates the title still exists, with a count of 0.
    if (m_session->importList().empty())
        return {};
    const qint64 count = m_session->expectedImports(m_store.duplicateKeys());
    return QStringLiteral("Import ") + QString::number(count) + QStringLiteral(" Samples");
}

QString FolderImportView::sourcesParagraph(qint64 sources, qint64 reused)
{
    QString text = QString::number(sources) +
                   (sources == 1 ? QStringLiteral(" source recording") : QStringLiteral(" source recordings")) +
                   QStringLiteral(" linked, so samples cut from ") +
                   (sources == 1 ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" can be adjusted.");
    // Nothing is added for 0 reused. With 3 sources and 1 reused the text ends: One was already in
    // your library and reused.
    if (reused != 0)
        text += QLatin1Char(' ') +
                (reused == 1 ? QStringLiteral("One was") : QString::number(reused) + QStringLiteral(" were")) +
                QStringLiteral(" already in your library and reused.");
    return text;
}

QString FolderImportView::failureLine(const std::vector<QString> &failed)
{
    QStringList lines;
    // Names at most 10 failures. With 12, the first 10 are joined by semicolons and the text ends
    // in: and 2 more.
    for (std::size_t i = 0; i < std::min<std::size_t>(failed.size(), 10); ++i) {
        QString line = failed[i];
        // An entry may end in its own full stop, which would stand before the semicolon or double
        // the final one.
        if (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        lines << line;
    }
    QString text = QStringLiteral("Couldn't import: ") + lines.join(QStringLiteral("; "));
    if (failed.size() <= 10)
        return text + QLatin1Char('.');
    return text + QStringLiteral(" and ") + QString::number(failed.size() - 10) + QStringLiteral(" more.");
}

QString FolderImportView::importedLine(qint64 imported)
{
    return QString::number(imported) + (imported == 1 ? QStringLiteral(" sample") : QStringLiteral(" samples")) +
           QStringLiteral(" imported.");
}

QString FolderImportView::duplicatesLine(qint64 skipped)
{
    if (skipped < 1)
        return {};
    if (skipped == 1)
        return QStringLiteral("1 skipped because it's already in your library.");
    return QString::number(skipped) + QStringLiteral(" skipped because they're already in your library.");
}

// Sets up the four pages in the order of the Page enum. Scanning and importing are complete from
// the start, while review and finished are empty holders that syncPhase() fills once there is
// data. The connections come after the widgets they update, and two direct calls at the end show
// the session's present state.
void FolderImportView::build()
{
    setObjectName(QStringLiteral("FolderImportView"));
    setWindowTitle(QStringLiteral("Import Folder"));
    // The design's points, in the font in use.
    setMinimumSize(fontPoints(560, font()), fontPoints(420, font()));
    resize(fontPoints(600, font()), fontPoints(640, font()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new PageStack(this);
    layout->addWidget(m_pages, 1);
    m_phaseFocus = new PhaseFocus(this);
    const QString name = folderName(m_session->url());

    // Scanning.
    auto *scanning = new QVBoxLayout;
    scanning->setSpacing(0);
    auto *scanningCenter = new QVBoxLayout;
    scanningCenter->setContentsMargins(40, 40, 40, 40);
    scanningCenter->setSpacing(12);
    scanningCenter->addStretch(1);
    auto *spinner = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator; the number of files isn't known until the
    // scan ends.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    scanningCenter->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *scanningTitle = new QLabel(QStringLiteral("Scanning ") + quoted(name) + QStringLiteral("\u2026"));
    scanningTitle->setObjectName(QStringLiteral("scanningTitle"));
    scanningTitle->setTextFormat(Qt::PlainText);
    scanningCenter->addWidget(scanningTitle, 0, Qt::AlignHCenter);
    m_scannedLabel = plainSecondary({}, this);
    m_scannedLabel->setObjectName(QStringLiteral("scannedCount"));
    m_scannedLabel->setFont(monospaced(this));
    scanningCenter->addWidget(m_scannedLabel, 0, Qt::AlignHCenter);
    scanningCenter->addStretch(1);
    scanning->addLayout(scanningCenter, 1);
    scanning->addWidget(makeFooter(nullptr));
    m_pages->addPage(scanning);

    // Review: its form arrives with the scan.
    auto *review = new QVBoxLayout;
    m_reviewPage = m_pages->addPage(review);
    m_reviewPage->setObjectName(QStringLiteral("reviewPage"));

    // Importing.
    auto *importing = new QVBoxLayout;
    importing->setSpacing(12);
    importing->addStretch(1);
    auto *importingTitle = new QLabel(QStringLiteral("Importing from ") + quoted(name));
    importingTitle->setObjectName(QStringLiteral("importingTitle"));
    importingTitle->setTextFormat(Qt::PlainText);
    importingTitle->setFont(headline(this));
    importing->addWidget(importingTitle);
    m_importProgress = new QProgressBar;
    m_importProgress->setObjectName(QStringLiteral("importProgress"));
    m_importProgress->setTextVisible(false);
    importing->addWidget(m_importProgress);
    auto *importingRow = new QHBoxLayout;
    m_importCount = plainSecondary({}, this);
    m_importCount->setObjectName(QStringLiteral("importCount"));
    m_importCount->setFont(monospaced(this));
    importingRow->addWidget(m_importCount);
    importingRow->addStretch(1);
    auto *stop = new QPushButton(QStringLiteral("Stop"));
    stop->setObjectName(QStringLiteral("stopButton"));
    // Push buttons in a dialog start out auto-default, and Enter could then stop the import.
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, [this] {
        // The page doesn't change here. It moves on when the store hands back its result and the
        // session enters the finished phase.
        if (m_session->hasWork())
            m_session->cancelWork();
    });
    importingRow->addWidget(stop);
    importing->addLayout(importingRow);
    importing->addStretch(1);
    m_pages->addPage(importing);
    // A page starts without margins; this screen keeps 24 on every side.
    importing->setContentsMargins(24, 24, 24, 24);

    // Finished: filled when the result arrives.
    m_finishedPage = m_pages->addPage(new QVBoxLayout);
    m_finishedPage->setObjectName(QStringLiteral("finishedPage"));

    connect(m_session.get(), &FolderImportSession::phaseChanged, this, &FolderImportView::syncPhase);
    connect(m_session.get(), &FolderImportSession::progressChanged, this, &FolderImportView::syncProgress);
    connect(m_session.get(), &FolderImportSession::optionsChanged, this, &FolderImportView::syncImportButton);
    connect(&m_store, &library::LibraryStore::samplesChanged, this, &FolderImportView::syncImportButton);
    // Signals sent before the connections are lost, so the page and the counts are read from the
    // session once.
    syncPhase();
    syncProgress();
}

// Makes the bottom bar with Cancel and, if the caller passes a pointer, a main button that it
// fills in. The button's title and click handler are left to the caller. The widgets belong to the
// footer, so they go with it.
QWidget *FolderImportView::makeFooter(QPushButton **primary)
{
    auto *footer = new QWidget(this);
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *divider = new QFrame(footer);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 10, 12, 10);
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Keeps Enter for the default button beside it, where there is one.
    cancel->setAutoDefault(false);
    // reject() ends in done(), where the work is cancelled.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    if (primary) {
        *primary = new QPushButton(footer);
        (*primary)->setObjectName(QStringLiteral("importButton"));
        (*primary)->setDefault(true);
        row->addWidget(*primary);
    }
    column->addLayout(row);
    return footer;
}

void FolderImportView::syncPhase()
{
    // Told before the page changes, with entered() at the end once the new page is current; the
    // two calls have to enclose the switch.
    m_phaseFocus->leaving();
    const FolderImportSession::Phase &phase = m_session->phase();
    switch (phase.kind) {
    case Kind::scanning:
        m_pages->setCurrentIndex(scanningPage);
        break;
    case Kind::review:
        // Built once, and only with a scan to show. The footer comes first because it sets
        // m_importButton, which syncImportButton() needs; before that, a call from optionsChanged
        // returns early.
        if (!m_review && m_session->scan()) {
            QWidget *footer = makeFooter(&m_importButton);
            connect(m_importButton, &QPushButton::clicked, this, [this] { m_session->runImport(m_store); });
            auto *sheet = new QWidget(m_reviewPage);
            QVBoxLayout *sections = layOutFormSheet(sheet, footer);
            m_reviewPage->layout()->addWidget(sheet);
            m_review = new FolderImportReview(*m_session, *m_session->scan(), m_store, sheet);
            sections->addWidget(m_review);
            sections->addStretch(1);
            syncImportButton();
            // Made current before the focus is chosen: isVisible() is false for a button on a
            // hidden page, and Cancel would then be picked.
            m_pages->setCurrentIndex(reviewPage);
            // The review opens on its main button, where the wheel changes
            // nothing: a picker focused here would take the first notch of
            // a user scrolling the form.
            QPushButton *first = m_importButton->isVisible() && m_importButton->isEnabled()
                                     ? m_importButton
                                     : footer->findChild<QPushButton *>(QStringLiteral("cancelButton"));
            if (first)
                first->setFocus(Qt::OtherFocusReason);
        }
        m_pages->setCurrentIndex(reviewPage);
        break;
    case Kind::importing:
        m_pages->setCurrentIndex(importingPage);
        break;
    case Kind::finished:
        // The page is filled before it is made current, so the user doesn't see it empty.
        if (phase.result)
            showFinished(*phase.result);
        m_pages->setCurrentIndex(finishedPage);
        break;
    }
    // The import button goes as the import starts: Stop takes the focus,
    // which would otherwise stay on a button out of sight.
    QWidget *page = m_pages->widget(m_pages->currentIndex());
    QPushButton *main = nullptr;
    // The first name found wins. The scanning page has none of the three, so main stays null and
    // Cancel is what entered() is given.
    for (const char *name : {"importButton", "stopButton", "doneButton"})
        if (!main)
            main = page->findChild<QPushButton *>(QLatin1String(name));
    m_phaseFocus->entered(main, page->findChild<QPushButton *>(QStringLiteral("cancelButton")));
}

void FolderImportView::syncProgress()
{
    m_scannedLabel->setText(QString::number(m_session->scanned()) + QStringLiteral(" files looked at"));
    const qint64 total = m_session->importTotal();
    // The bar counts in whole samples; a total below one shows an empty bar.
    m_importProgress->setRange(0, int(std::clamp<qint64>(total, 1, INT_MAX)));
    // Set after the range, since QProgressBar ignores a value outside it. 3 of 40 gives a range of
    // 0 to 40 and a value of 3; both are clamped because the bar takes int and the counts are
    // 64-bit.
    m_importProgress->setValue(int(std::clamp<qint64>(m_session->imported(), 0, INT_MAX)));
    m_importCount->setText(QString::number(m_session->imported()) + QStringLiteral(" of ") + QString::number(total) +
                           QStringLiteral(" samples"));
}

void FolderImportView::syncImportButton()
{
    // The scan's optionsChanged arrives before the review and its button exist.
    if (!m_importButton)
        return;
    const QString title = importButtonTitle();
    m_importButton->setText(title);
    m_importButton->setVisible(!title.isEmpty());
}

void FolderImportView::showFinished(const archive::LibraryImportResult &result)
{
    auto *layout = static_cast<QVBoxLayout *>(m_finishedPage->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        // takeAt() hands the item over but leaves its widget with the page, so both are deleted
        // here.
        delete item->widget();
        delete item;
    }
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);

    QLabel *title = nullptr;
    // A stopped import shows the caution colour and title, yet the lines below still report what
    // it did before it stopped.
    const QColor color = result.cancelled ? StatusColor::caution : StatusColor::success;
    QWidget *titleRow = symbolLabel(QStringLiteral("emblem-ok"), QStringLiteral(":/common/assets/checkmark.svg"), color,
                                    &title, m_finishedPage);
    titleRow->setObjectName(QStringLiteral("finishedTitle"));
    title->setObjectName(QStringLiteral("finishedTitleText"));
    title->setText(result.cancelled ? QStringLiteral("Import stopped") : QStringLiteral("Import finished"));
    title->setFont(headline(this));
    layout->addWidget(titleRow);

    // The caller makes the label, wrapped or secondary, and this names, fills and places it. The
    // label is returned so that the failure line can be coloured.
    const auto line = [&](const QString &text, const QString &name, QLabel *label) {
        label->setObjectName(name);
        label->setText(text);
        layout->addWidget(label);
        return label;
    };
    line(importedLine(result.imported), QStringLiteral("importedLine"), wrappedLabel({}, m_finishedPage));
    // The imported line above appears even for 0; from here on a line is added only if there is
    // something to tell.
    if (result.sources >= 1)
        line(sourcesParagraph(result.sources, result.sourcesReused), QStringLiteral("sourcesLine"),
             wrappedLabel({}, m_finishedPage));
    if (result.duplicatesSkipped >= 1)
        line(duplicatesLine(result.duplicatesSkipped), QStringLiteral("duplicatesLine"), wrappedLabel({}, m_finishedPage));
    if (!result.failed.empty()) {
        QLabel *failure = line(failureLine(result.failed), QStringLiteral("failureLine"), wrappedLabel({}, m_finishedPage));
        setEnabledColor(failure, QPalette::WindowText, StatusColor::failure);
    }
    // The hint is about removing what was imported, so it is left out at 0.
    if (result.imported >= 1)
        line(QStringLiteral("To undo, use Remove Import on ") + quoted(folderName(m_session->url())) +
                 QStringLiteral(" in the sidebar's Imports section."),
             QStringLiteral("undoHint"), secondaryLabel({}, m_finishedPage));
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"), m_finishedPage);
    done->setObjectName(QStringLiteral("doneButton"));
    // Enter closes the dialog from here, and accept() goes through done() as Cancel does.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    layout->addLayout(row);
    done->setFocus();
}

void FolderImportView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Comes with every show; the session ignores the call once it has a scan or work, so hiding
    // and showing again doesn't scan twice.
    m_session->start();
}

void FolderImportView::keyPressEvent(QKeyEvent *event)
{
    // Only the scanning and review screens have a Cancel button for Escape.
    const Kind kind = m_session->phase().kind;
    // QDialog would turn Escape into reject() and so cancel a running import. Accepting the key
    // ends it here, and the way on is Stop or Done.
    if (event->key() == Qt::Key_Escape && (kind == Kind::importing || kind == Kind::finished)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FolderImportView::done(int result)
{
    // accept(), reject() and the window's close button end up here, so this one override covers
    // them. Leaving comes before the base call, which hides the dialog and reports the result.
    leave();
    QDialog::done(result);
}

void FolderImportView::leave()
{
    // Runs from done() and again from the destructor; the flag lets the first call alone do the
    // work.
    if (m_left)
        return;
    m_left = true;
    if (m_session->hasWork())
        m_session->cancelWork();
    m_session->setAccessing(false);
}

QDialog *makeFolderImportSheet(const library::FolderImportRequest &request, library::LibraryStore &store,
                               QWidget *parent)
{
    // The view takes over the session, and a parent, if given, owns the view. The store is kept by
    // reference and used while the dialog is open.
    return new FolderImportView(std::make_unique<FolderImportSession>(request.url), store, parent);
}

} // namespace tarnwick::gui::folderimport
