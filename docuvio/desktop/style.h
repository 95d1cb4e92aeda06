#pragma once
// The desktop look: one dark palette of named colours, the application style sheet keyed by object
// names and dynamic properties, the card panel, the window icon and the window's shared constants.
#include <QIcon>
#include <QString>

#include <utility>

class QFrame;
class QVBoxLayout;
class QWidget;

namespace docuvio::gui {

inline constexpr char APP_NAME[] = "NUBRAL Docuvio";
// First entry of the camera-mode list: open the best measured mode.
inline constexpr char AUTO_MODE[] = "Auto (máx. FPS)";
// Monospace family of the raw MRZ and barcode text.
inline constexpr char MONO[] = "Consolas";

// Palette, in style-sheet notation.
inline constexpr char APP_BG[] = "#0B0B0E";
inline constexpr char PANEL_BG[] = "#15151C";
inline constexpr char PANEL_LIGHT[] = "#1F1F2A";
inline constexpr char BORDER[] = "#2A2A35";
inline constexpr char BORDER_HOVER[] = "#3E3E4E";
inline constexpr char ACCENT[] = "#5E6AD2";
inline constexpr char ACCENT_HOVER[] = "#707EED";
inline constexpr char ACCENT_DIM[] = "rgba(94, 106, 210, 0.15)";
inline constexpr char TEXT_MAIN[] = "#F1F1F4";
inline constexpr char TEXT_MUTED[] = "#8B8B9E";
inline constexpr char DANGER[] = "#E54D4D";
inline constexpr char DANGER_DIM[] = "rgba(229, 77, 77, 0.15)";
inline constexpr char SUCCESS[] = "#43B581";
inline constexpr char SUCCESS_DIM[] = "rgba(67, 181, 129, 0.15)";
inline constexpr char WARNING[] = "#F5C451";
inline constexpr char WARNING_DIM[] = "rgba(245, 196, 81, 0.15)";

// Absolute path (links resolved) of the asset folder: docuvio/assets beside the executable.
const QString& ASSETS();

// The application-wide style sheet; built once, as it embeds the asset folder's path.
const QString& STYLESHEET();

// A new card panel (object name "Card", no parent yet) and the vertical layout installed on it.
std::pair<QFrame*, QVBoxLayout*> card();

// The window icon from the asset folder's icon files; empty when none of them exists.
QIcon app_icon();

// Re-applies the style sheet to `w` after one of its dynamic properties changed.
void repolish(QWidget* w);

} // namespace docuvio::gui
