#include "gui/samples/libraryview.h"

#include "audio/previewplayer.h"
#include "gui/common/dismiss.h"
#include "gui/common/displaytext.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/fontpoints.h"
#include "gui/common/formsection.h"
#include "gui/common/icons.h"
#include "gui/common/screenheader.h"
#include "gui/samples/samplecontextmenu.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "library/librarystore.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::gui::samples {

namespace {

constexpr int kInspectorMinimum = 260;
constexpr int kInspectorIdeal = 300;
constexpr int kInspectorMaximum = 380;

} // namespace

LibraryView::LibraryView(library::LibraryStore &store, audio::PreviewPlayer &player, library::LibraryScope scope,
                         QWidget *parent)
    : LibraryView(store, player, *new SampleTableModel(store, scope), parent)
{
    // This screen's own model goes with it.
    m_model->setParent(this);
    m_ownsModel = true;
}

LibraryView::LibraryView(library::LibraryStore &store, audio::PreviewPlayer &player, SampleTableModel &model,
                         QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_player(player)
    , m_scope(model.scope())
{
    setObjectName(QStringLiteral("LibraryView"));
    setAcceptDrops(true);

    m_model = &model;
    // A kept model starts over as a new screen's would.
    m_model->setQuery(QString());
    m_model->keepListed({});
    m_model->sort(SampleTableModel::addedColumn, Qt::DescendingOrder);
    m_model->setPlayingID(m_player.playingID());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter, 1);

    m_body = new QStackedWidget(m_splitter);
    m_table = new SampleTableView(m_body);
    m_table->setSampleModel(m_model);
    m_body->addWidget(m_table);
    m_empty = makeEmptyState();
    m_body->addWidget(m_empty);

    auto *inspectorScroll = new QScrollArea(m_splitter);
    inspectorScroll->setObjectName(QStringLiteral("inspectorColumn"));
    inspectorScroll->setFocusPolicy(Qt::NoFocus);
    inspectorScroll->setWidgetResizable(true);
    inspectorScroll->setFrameShape(QFrame::NoFrame);
    inspectorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inspectorScroll->setMinimumWidth(kInspectorMinimum);
    inspectorScroll->setMaximumWidth(kInspectorMaximum);
    m_inspector = new SampleInspector(m_store, m_player);
    m_inspector->installEventFilter(this);
    inspectorScroll->setWidget(m_inspector);
    m_splitter->addWidget(m_body);
    m_splitter->addWidget(inspectorScroll);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setSizes({900, kInspectorIdeal});
    // Only the user's drags move the handle this way.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_inspectorDragged = true; });
    connect(m_table, &SampleTableView::widthShowingEveryTextChanged, this, &LibraryView::fitInspector);

    m_dropHighlight = new DropHighlight(this, [this](const QStringList &paths) { importDropped(paths); });

    connect(m_model, &SampleTableModel::rowsRebuilt, this, &LibraryView::rowsRebuilt);
    connect(m_model, &SampleTableModel::buildingChanged, this, [this](bool building) {
        updateHeader();
        updateBody();
        // The rows are in: what left the scope meanwhile is selected no more.
        if (!building)
            takeShownSelection();
        Q_EMIT loadingChanged();
    });
    connect(m_table, &SampleTableView::selectionEdited, this, &LibraryView::selectionEdited);
    // What the user edits in the inspector stays listed and so selected,
    // whether the search still finds it or not, until they select something
    // else: every key typed reaches it, and its field keeps the focus.
    connect(m_inspector, &SampleInspector::editing, this, [this] {
        m_model->keepListed(m_shownSelection);
        followEdit();
    });
    connect(m_table, &SampleTableView::deleteRequested, this, [this] { requestDelete(m_shownSelection); });
    connect(m_table, &SampleTableView::previewRequested, this, &LibraryView::preview);
    connect(m_table, &SampleTableView::contextMenuRequested, this, [this](const QSet<QUuid> &ids, const QPoint &at) {
        SampleContextMenu *menu = makeContextMenu(ids, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(&m_player, &audio::PreviewPlayer::playingIDChanged, this,
            [model = m_model](const std::optional<QUuid> &id) { model->setPlayingID(id); });
    connect(&m_store, &library::LibraryStore::foldersChanged, this, &LibraryView::updateHeader);
    connect(&m_store, &library::LibraryStore::isImportingChanged, this, &LibraryView::updateImporting);

    updateHeader();
    updateBody();
    updateImporting();
    selectionDidChange();
}

LibraryView::~LibraryView() = default;

QMessageBox *LibraryView::deleteDialog() const
{
    return m_deleteDialog;
}

QDialog *LibraryView::newTagDialog() const
{
    return m_newTagDialog;
}

QWidget *LibraryView::makeHeader()
{
    const ScreenHeader parts = makeScreenHeader(QStringLiteral("libraryHeader"), this);
    QWidget *header = parts.widget;
    QHBoxLayout *row = parts.row;
    m_title = parts.title;
    m_subtitle = parts.subtitle;
    m_progress = parts.progress;

    m_import = toolButton(QStringLiteral("Import"), QStringLiteral("list-add"),
                          QStringLiteral(":/samples/assets/plus.svg"), QString(), header);
    m_import->setObjectName(QStringLiteral("import"));
    updateImportTip();
    connect(m_import, &QToolButton::clicked, this,
            [this] { m_store.presentAudioImporter(library::AudioImportTarget::samples); });
    row->addWidget(m_import);

    // A trash can: some themes draw "edit-delete" as a circled cross, a
    // "clear" sign.
    m_delete = toolButton(QStringLiteral("Delete"), QStringLiteral("user-trash"),
                          QStringLiteral(":/samples/assets/trash.svg"), QStringLiteral("Delete selected samples"), header);
    m_delete->setObjectName(QStringLiteral("delete"));
    connect(m_delete, &QToolButton::clicked, this, [this] { requestDelete(m_shownSelection); });
    row->addWidget(m_delete);

    m_search = addSearchField(parts);
    connect(m_search, &QLineEdit::textChanged, m_model, &SampleTableModel::setQuery);

    m_inspectorToggle = toolButton(QStringLiteral("Inspector"), QStringLiteral("sidebar-show-right"),
                                   QStringLiteral(":/samples/assets/inspector.svg"), QStringLiteral("Show or hide details"),
                                   header);
    m_inspectorToggle->setObjectName(QStringLiteral("inspectorToggle"));
    m_inspectorToggle->setCheckable(true);
    m_inspectorToggle->setChecked(true);
    connect(m_inspectorToggle, &QToolButton::toggled, this, &LibraryView::setInspectorShown);
    row->addWidget(m_inspectorToggle);
    return header;
}

void LibraryView::updateImportTip()
{
    const bool folder = m_scope.kind == library::LibraryScope::Kind::folder;
    const QString tip =
        folder ? QStringLiteral("Import audio files into this folder") : QStringLiteral("Import audio files");
    m_import->setToolTip(tip);
}

QWidget *LibraryView::makeEmptyState()
{
    auto *empty = new QWidget(this);
    m_empty = empty;
    empty->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(empty);
    column->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emptyIcon);
    column->addSpacing(8);
    auto *heading = new QLabel(empty);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    m_emptyTitle = heading;
    QLabel *text = wrappedLabel(QString(), empty);
    text->setObjectName(QStringLiteral("emptyDescription"));
    text->setAlignment(Qt::AlignCenter);
    text->setMaximumWidth(420);
    setEnabledColor(text, QPalette::WindowText, secondaryColor(this));
    m_emptyText = text;
    // Centred between two stretches rather than by alignment: an aligned
    // label is laid out at its preferred width but given the height of one
    // as wide as the column, which cuts its wrapped lines off. The text takes
    // the width first, up to its maximum.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(text, 1000);
    centred->addStretch(1);
    column->addLayout(centred);
    column->addStretch(2);
    m_emptyColumn = column;
    updateEmptyState();
    return empty;
}

void LibraryView::updateEmptyState()
{
    QString title;
    QString description;
    QString theme;
    QString fallback;
    bool offersImport = true;
    switch (m_scope.kind) {
    case library::LibraryScope::Kind::all:
        title = QStringLiteral("No Samples");
        description = QStringLiteral("Drag audio files here, or import them from disk.");
        theme = QStringLiteral("audio-x-generic");
        fallback = QStringLiteral(":/samples/assets/waveform.svg");
        break;
    case library::LibraryScope::Kind::folder:
        title = QStringLiteral("Empty Folder");
        description = QStringLiteral(
            "Drag audio files here to import them into this folder, or drag samples onto it in the sidebar.");
        theme = QStringLiteral("folder");
        fallback = QStringLiteral(":/samples/assets/folder.svg");
        break;
    case library::LibraryScope::Kind::tag:
        title = QStringLiteral("No “") + m_scope.tagName + QStringLiteral("” Samples");
        description = QStringLiteral("Tag samples in the inspector, or drag them onto a tag in the sidebar.");
        fallback = QStringLiteral(":/samples/assets/number.svg");
        offersImport = false;
        break;
    }
    m_emptyIcon->setPixmap(tintedPixmap(symbolSource(theme, fallback), QSize(48, 48), secondaryColor(this), devicePixelRatioF()));
    m_emptyTitle->setText(title);
    m_emptyText->setText(description);
    // The import button, below the text, only where importing fits the scope.
    constexpr int kImportAt = 5;
    if (offersImport && !m_emptyImport) {
        m_emptyImport = new QPushButton(QStringLiteral("Import Samples…"), m_empty);
        m_emptyImport->setObjectName(QStringLiteral("importSamples"));
        connect(m_emptyImport, &QPushButton::clicked, this,
                [this] { m_store.presentAudioImporter(library::AudioImportTarget::samples); });
        m_emptyColumn->insertSpacing(kImportAt, 8);
        m_emptyColumn->insertWidget(kImportAt + 1, m_emptyImport, 0, Qt::AlignHCenter);
    } else if (!offersImport && m_emptyImport) {
        delete m_emptyImport;
        m_emptyImport = nullptr;
        delete m_emptyColumn->takeAt(kImportAt);
    }
}

QString LibraryView::title() const
{
    switch (m_scope.kind) {
    case library::LibraryScope::Kind::all:
        return QStringLiteral("All Samples");
    case library::LibraryScope::Kind::tag:
        return QStringLiteral("#") + m_scope.tagName;
    case library::LibraryScope::Kind::folder:
        if (const auto folder = m_store.folder(m_scope.folderID))
            return folder->name;
        return QStringLiteral("Folder");
    }
    return {};
}

QString LibraryView::subtitle() const
{
    // No count until the rows are in.
    if (m_model->isBuilding())
        return QString();
    return sampleCountText(m_model->scopeCount());
}

bool LibraryView::isLoading() const
{
    return m_model->isBuilding();
}

void LibraryView::updateHeader()
{
    m_title->setText(title());
    m_subtitle->setText(subtitle());
}

bool LibraryView::isShowingEmptyState() const
{
    return m_body->currentWidget() == m_empty;
}

void LibraryView::updateBody()
{
    // The scope decides, not the search: a search that finds nothing shows
    // an empty table, and so do rows still being made.
    m_body->setCurrentWidget(m_model->scopeCount() > 0 || m_model->isBuilding() ? static_cast<QWidget *>(m_table)
                                                                                 : m_empty);
    fitInspector();
}

void LibraryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitInspector();
}

bool LibraryView::eventFilter(QObject *watched, QEvent *event)
{
    // The inspector's controls changed what they need: a sample of more
    // rows, or the desktop's font.
    if (watched == m_inspector && event->type() == QEvent::LayoutRequest)
        fitInspector();
    return QWidget::eventFilter(watched, event);
}

void LibraryView::fitInspector()
{
    QWidget *column = m_splitter->widget(1);
    // Its widest is the design's, in the desktop's font: a larger font's
    // texts get the room they need.
    const int maximum = fontPoints(kInspectorMaximum, font());
    if (column->maximumWidth() != maximum)
        column->setMaximumWidth(maximum);
    if (m_inspectorDragged || column->isHidden())
        return;
    const QList<int> sizes = m_splitter->sizes();
    const int room = sizes.value(0) + sizes.value(1);
    if (room <= 0)
        return;
    // The table's texts come before the inspector's ideal width: while the
    // table would cut a listed text, the inspector gives up room down to its
    // least. The table's need follows what it lists, the font and the window,
    // never the selection or the scroll position; the empty state needs no
    // room.
    const int table = m_body->currentWidget() == m_table ? m_table->widthShowingEveryText() : 0;
    // Never narrower than its own controls, which a large font widens; room
    // for its scroll bar is kept whether it shows or not.
    auto *scroll = static_cast<QScrollArea *>(column);
    const int around = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll)
                     + 2 * scroll->frameWidth();
    const int controls = m_inspector->minimumSizeHint().width() + around;
    const int least = std::min(std::max(kInspectorMinimum, controls), maximum);
    // Its ideal is the design's in the font in use, or its widest form's
    // controls where they need more.
    const int ideal = std::min(std::max(fontPoints(kInspectorIdeal, font()), controls), maximum);
    // Room the table doesn't need goes to the inspector until its labels
    // and values show whole, where they can at its widest: those of every
    // form it could take, so that the table stays as it is from one
    // selection to the next.
    const int whole =
        std::clamp(m_inspector->wantedWidth(maximum - around) + around, std::max(ideal, least), maximum);
    const int width = std::clamp(room - table, least, whole);
    if (sizes.value(1) != width)
        m_splitter->setSizes({room - width, width});
}

void LibraryView::updateImporting()
{
    m_progress->setVisible(m_store.isImporting());
}

void LibraryView::rowsRebuilt()
{
    m_table->selectIDs(m_selection);
    // The row the user edits moved with the edit: the table goes with it as
    // far as it must to show it.
    if (m_followed.isValid() && m_followed.row() != m_followedRow) {
        m_followedRow = m_followed.row();
        m_table->keepRowInView(m_followedRow);
    }
    updateHeader();
    updateBody();
    // The store changed, or the rows did: the inspector reads it again.
    takeShownSelection();
}

void LibraryView::followEdit()
{
    // The row the edit is made from: the current one where it is among the
    // edited, else the one edited.
    QModelIndex row = m_table->currentIndex();
    if (!row.isValid() || !m_shownSelection.contains(m_model->idAt(row.row()))) {
        const QModelIndexList selected = m_table->selectionModel()->selectedRows();
        row = m_shownSelection.size() == 1 && selected.size() == 1 ? selected.front() : QModelIndex();
    }
    const bool following = m_followed.isValid();
    m_followed = row;
    m_followedRow = row.row();
    // The store takes the edit in, and the model moves its rows, before the
    // events posted now are handled: what moves the row later is no longer
    // this edit.
    if (!following && row.isValid())
        QMetaObject::invokeMethod(this, [this] { m_followed = QPersistentModelIndex(); }, Qt::QueuedConnection);
}

void LibraryView::takeShownSelection()
{
    const std::vector<QUuid> shown = m_table->selectedIDs();
    m_shownSelection = QSet<QUuid>(shown.begin(), shown.end());
    // A sample that left the scope is selected no more, so it doesn't come
    // back selected; one the search hides stays selected for when it shows
    // again. Looked for only while some selected sample isn't shown, and
    // only once the scope's rows are made.
    if (m_shownSelection.size() != m_selection.size() && !m_model->isBuilding())
        m_selection.removeIf([this](const QUuid &id) { return !m_shownSelection.contains(id) && !m_model->holds(id); });
    selectionDidChange();
}

void LibraryView::selectionEdited(const QSet<QUuid> &ids)
{
    if (ids == m_selection)
        return;
    // The table tells only of rows it shows.
    m_selection = ids;
    m_shownSelection = ids;
    selectionDidChange();
    keepOnlySelected();
}

void LibraryView::setSelection(const QSet<QUuid> &ids)
{
    m_selection = ids;
    keepOnlySelected();
    m_table->selectIDs(m_selection);
    takeShownSelection();
}

void LibraryView::keepOnlySelected()
{
    // An edit's samples are kept listed only while they stay selected.
    QSet<QUuid> kept = m_model->keptListed();
    if (!kept.isEmpty())
        m_model->keepListed(kept.intersect(m_selection));
}

void LibraryView::selectionDidChange()
{
    // Only what the table shows selected is acted on.
    m_delete->setEnabled(!m_shownSelection.isEmpty());
    m_inspector->setIDs(m_shownSelection);
}

void LibraryView::startOver()
{
    dismissQuestions(m_deleteDialog, m_newTagDialog);
    m_search->clear();
    m_model->sort(SampleTableModel::addedColumn, Qt::DescendingOrder);
    m_model->setPlayingID(m_player.playingID());
    m_table->startOver();
    setSelection({});
    setInspectorShown(true);
    m_inspectorDragged = false;
    m_splitter->setSizes({900, kInspectorIdeal});
    fitInspector();
}

void LibraryView::showScope(const library::LibraryScope &scope)
{
    Q_ASSERT(m_ownsModel);
    m_scope = scope;
    // The model drops the old scope's rows first: starting over then sorts
    // and clears the search on nothing, and a large scope's rows are made
    // once, sorted as the screen starts.
    m_model->setScope(scope);
    startOver();
    updateImportTip();
    updateEmptyState();
    updateHeader();
    updateBody();
}

void LibraryView::park()
{
    Q_ASSERT(m_ownsModel);
    dismissQuestions(m_deleteDialog, m_newTagDialog);
    m_model->park();
    m_selection.clear();
    m_shownSelection.clear();
    selectionDidChange();
}

void LibraryView::setQuery(const QString &query)
{
    m_search->setText(query);
}

bool LibraryView::isInspectorShown() const
{
    return m_inspectorToggle->isChecked();
}

void LibraryView::setInspectorShown(bool shown)
{
    m_inspectorToggle->setChecked(shown);
    m_splitter->widget(1)->setVisible(shown);
    if (shown)
        fitInspector();
}

void LibraryView::preview(const QUuid &id)
{
    const std::optional<library::Sample> sample = m_store.sample(id);
    if (!sample)
        return;
    // Only a plain file name inside "Samples" is played.
    if (const auto path = m_store.sampleFilePath(*sample))
        m_player.toggle(sample->id, *path);
}

SampleContextMenu *LibraryView::makeContextMenu(const QSet<QUuid> &ids, QWidget *parent)
{
    return new SampleContextMenu(
        ids, m_store, m_player, [this, ids] { requestNewTag(ids); }, [this, ids] { requestDelete(ids); }, parent);
}

void LibraryView::requestDelete(const QSet<QUuid> &ids)
{
    if (ids.isEmpty() || m_deleteDialog)
        return;
    m_pendingDelete = ids;
    auto *box = makeDeleteDialog(
        ids.size() == 1 ? QStringLiteral("Delete this sample?") : QStringLiteral("Delete %1 samples?").arg(ids.size()),
        QStringLiteral("The library copy is removed and the sample is cleared from every set. Your original files "
                       "aren't touched."),
        this);
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    // Closing the dialog by any means forgets what it asked about.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (box->clickedButton() == remove)
            confirmDelete();
        m_pendingDelete.clear();
    });
    m_deleteDialog = box;
    box->open();
}

void LibraryView::confirmDelete()
{
    const QSet<QUuid> ids = m_pendingDelete;
    if (ids.isEmpty())
        return;
    if (const auto playing = m_player.playingID(); playing && ids.contains(*playing))
        m_player.stop();
    m_selection -= ids;
    m_shownSelection -= ids;
    m_pendingDelete.clear();
    m_store.remove(ids);
    selectionDidChange();
}

void LibraryView::requestNewTag(const QSet<QUuid> &ids)
{
    if (ids.isEmpty() || m_newTagDialog)
        return;
    m_newTagTargets = ids;
    // One tag, however many words; the store normalises it and ignores an
    // empty one.
    QDialog *dialog = openNewTagDialog(
        QStringLiteral("Adds the tag to ")
            + (ids.size() == 1 ? QStringLiteral("the selected sample")
                               : QString::number(ids.size()) + QStringLiteral(" samples"))
            + QStringLiteral("."),
        [this](const QString &text) { m_store.addTag(text, m_newTagTargets); }, this);
    connect(dialog, &QDialog::finished, this, [this] { m_newTagTargets.clear(); });
    m_newTagDialog = dialog;
}

void LibraryView::importDropped(const QStringList &paths)
{
    std::vector<QString> files(paths.begin(), paths.end());
    std::vector<QString> extraTags;
    if (m_scope.kind == library::LibraryScope::Kind::tag)
        extraTags.push_back(m_scope.tagName);
    std::optional<QUuid> folder;
    if (m_scope.kind == library::LibraryScope::Kind::folder)
        folder = m_scope.folderID;
    // The import outlives this screen when the user moves on.
    QCoro::connect(m_store.importFiles(std::move(files), folder, std::move(extraTags)), &m_store, [] {});
}

} // namespace tarnwick::gui::samples
