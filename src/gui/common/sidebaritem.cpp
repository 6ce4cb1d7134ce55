/*
 * Hashes the three fields that equality compares, so equal items hash alike.
 */
#include "gui/common/sidebaritem.h"

namespace tarnwick::gui {

size_t qHash(const SidebarItem &item, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<int>(item.kind), item.id, item.tag);
}

} // namespace tarnwick::gui
