import QtQuick
import Dovrel.Look

// The error's mark: the family's exclamation mark in a circle, in the error's colour.
Symbol {
    name: "exclamationmark.circle"
    color: Look.error
    size: Look.symbol.small
}
