/*
 * Answers edit commands for item views: canEdit() tells whether a command applies now, and
 * performEdit() carries out copying and selecting all. Both refuse a view without a model or a
 * selection model. Deleting is reported as possible while something is selected, yet performEdit()
 * declines it, so the caller has to do it.
 */
#include "gui/common/edittarget.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>

namespace tarnwick::gui::itemview {

namespace {

bool selectsMany(const QAbstractItemView &view)
{
    switch (view.selectionMode()) {
    case QAbstractItemView::ExtendedSelection:
    case QAbstractItemView::MultiSelection:
    case QAbstractItemView::ContiguousSelection:
        return true;
    default:
        return false;
    }
}

} // namespace

bool canEdit(const QAbstractItemView &view, EditCommand command)
{
    const QAbstractItemModel *model = view.model();
    if (!model || !view.selectionModel())
        return false;
    switch (command) {
    case EditCommand::copy:
        // Goes by the current item, not the selection, as performEdit() does.
        return view.currentIndex().isValid();
    case EditCommand::deleteSelection:
        return view.selectionModel()->hasSelection();
    case EditCommand::selectAll:
        // Counted below the root index, since a view may show just one branch of its model.
        return model->rowCount(view.rootIndex()) > 0 && selectsMany(view);
    case EditCommand::cut:
    case EditCommand::paste:
        return false;
    }
    return false;
}

bool performEdit(QAbstractItemView &view, EditCommand command)
{
    const QAbstractItemModel *model = view.model();
    if (!model || !view.selectionModel())
        return false;
    switch (command) {
    case EditCommand::copy: {
        const QModelIndex current = view.currentIndex();
        if (!current.isValid())
            return false;
        const QVariant text = model->data(current, Qt::DisplayRole);
        // An item without text leaves the clipboard as it was, but the command still counts as
        // taken.
        if (text.canConvert<QString>())
            QGuiApplication::clipboard()->setText(text.toString());
        return true;
    }
    case EditCommand::selectAll:
        if (!selectsMany(view))
            return false;
        view.selectAll();
        return true;
    case EditCommand::deleteSelection:
    case EditCommand::cut:
    case EditCommand::paste:
        return false;
    }
    return false;
}

} // namespace tarnwick::gui::itemview
