import QtQuick

// The sizes of things: the controls' heights and the few sizes the design fixes, each named here once so
// that no screen writes them again.
QtObject {
    // A button's, field's or drop-down's height, and of every control in a title area.
    readonly property int control: 32
    // The same in dense columns.
    readonly property int controlCompact: 28
    // A square button that holds one symbol inside a field or a box (copy).
    readonly property int controlSmall: 24
    // A status dot.
    readonly property int dot: 8
    // The least width of a menu.
    readonly property int menuMinimum: 200
    // How wide a tip's words run before they wrap.
    readonly property int tipMeasure: 320

    // The controller's window: its first size and the least it may be made (fixed by the design).
    readonly property int controllerWindowWidth: 1120
    readonly property int controllerWindowHeight: 760
    readonly property int controllerMinimumWidth: 880
    readonly property int controllerMinimumHeight: 600
    // The agent's window, whose content is always this size and scrolls (fixed by the design).
    readonly property int agentWindowWidth: 320
    readonly property int agentWindowHeight: 640
    // A machine card of the deck and its thumbnail, and the least width of a deck column (fixed by the design).
    readonly property int machineCardHeight: 210
    readonly property int machineThumbnailHeight: 140
    readonly property int deckColumnMinimum: 320
    // The session's guide card (fixed by the design).
    readonly property int guideWidth: 440
    readonly property int guideHeight: 380
    // The sign-in sheet's least size (fixed by the design).
    readonly property int signInWidth: 420
    readonly property int signInHeight: 560
    // The writing assistant's panel and its draft (fixed by the design).
    readonly property int assistantWidth: 470
    readonly property int assistantDraftHeight: 118
    // The pairing QR code's side (fixed by the design).
    readonly property int qrSide: 150
    // The pairing screen's share-code card at its widest and its manual card (fixed by the design).
    readonly property int shareCardMaximum: 700
    readonly property int manualCardWidth: 320
    // The demo desktop's application window at its largest (fixed by the design).
    readonly property int demoWindowWidth: 560
    readonly property int demoWindowHeight: 360
}
