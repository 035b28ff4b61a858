#pragma once

#include <QString>

namespace dovrel::agent {

// What a row of the window says of its condition. Its mark follows from this alone, by one rule for
// every row, so that a symbol never says other than the words beside it.
enum class RowState {
    holds,  // it works, or is set as it should be
    toDo,   // it does not, and the row says what to do
    advice, // the running system cannot tell: the words advise, and nothing counts against readiness
};

// The tones the window draws its marks, dots and badges in, by the names its theme maps to colours.
namespace tone {
inline const QString good = QStringLiteral("good");
inline const QString warning = QStringLiteral("warning");
inline const QString pending = QStringLiteral("pending");
inline const QString quiet = QStringLiteral("quiet");
} // namespace tone

// A row's mark: the family's symbol and the tone it is drawn in.
struct RowMark {
    QString symbol;
    QString tone;
    bool operator==(const RowMark&) const = default;
};

RowMark rowMark(RowState state);

} // namespace dovrel::agent
