#include "agent/shell/RowMark.h"

namespace dovrel::agent {

RowMark rowMark(RowState state) {
    switch (state) {
    case RowState::holds: return {QStringLiteral("checkmark.circle"), tone::good};
    case RowState::toDo: return {QStringLiteral("exclamationmark.triangle"), tone::warning};
    case RowState::advice: return {QStringLiteral("info.circle"), tone::quiet};
    }
    return {};
}

} // namespace dovrel::agent
