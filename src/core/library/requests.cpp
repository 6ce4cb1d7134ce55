/*
 * Hashes scopes and folder outlines field by field, descending through an outline's subtrees.
 */
#include "library/requests.h"

#include <QHash>

namespace tarnwick::library {

size_t qHash(const LibraryScope &scope, size_t seed) noexcept
{
    return qHashMulti(seed, int(scope.kind), scope.folderID, scope.tagName);
}

size_t qHash(const FolderNode &node, size_t seed) noexcept
{
    size_t hash = qHash(node.folder, seed);
    // Separates a missing list from an empty one; children then chain the hash in order.
    hash = qHashMulti(hash, node.children.has_value());
    if (node.children)
        for (const auto &child : *node.children)
            hash = qHash(child, hash);
    return hash;
}

} // namespace tarnwick::library
