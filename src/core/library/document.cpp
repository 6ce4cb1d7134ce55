#include "library/document.h"

#include "library/volcaspec.h"

namespace tarnwick::library {

namespace {

QString defaultSetName()
{
    return QStringLiteral("My Volca");
}

} // namespace

LibraryContent LibraryContent::firstLaunch()
{
    LibraryContent content;
    content.sets.push_back(SampleSet::make(defaultSetName()));
    return content;
}

LibraryContent LibraryContent::fromDocument(LibraryDocument document)
{
    LibraryContent content;
    content.samples = std::move(document.samples);
    content.folders = std::move(document.folders).value_or(std::vector<Folder>{});
    content.imports = std::move(document.imports).value_or(std::vector<ImportRecord>{});
    content.sources = std::move(document.sources).value_or(std::vector<SourceAudio>{});
    if (document.protectedSlots)
        for (qint64 slot : *document.protectedSlots)
            if (slot >= 0 && slot < VolcaSpec::slotCount)
                content.protectedSlots.insert(int(slot));
    if (document.sets) {
        // The default set comes from the missing key, not from the version.
        content.sets = std::move(*document.sets);
        for (SampleSet &set : content.sets)
            set.normalizeSlots();
    } else {
        content.sets.push_back(
            SampleSet::make(defaultSetName(), std::move(document.slots).value_or(std::vector<std::optional<QUuid>>{})));
    }
    return content;
}

} // namespace tarnwick::library
