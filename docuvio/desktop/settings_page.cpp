/*
 * Builds the settings page as a title over two cards, one with the camera controls and one with
 * the privacy note, and passes the user's actions on to the main window through WindowActions. The
 * constructor does all the work: it fills the lists first and connects their signals last. After
 * that the page has no logic of its own, and the current choices stay in its public widgets.
 */
#include "docuvio/desktop/settings_page.h"

#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/style.h"
#include "docuvio/desktop/window_actions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace docuvio::gui {

// Inside this body the parameter hides the member of the same name, so the lambdas, which capture
// only `this`, have to write this->win. The pointer is kept without ownership and must still be
// valid whenever a control is used.
SettingsPage::SettingsPage(WindowActions* win, QWidget* parent) : QWidget(parent), win(win) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(40, 40, 40, 40);
    root->setSpacing(20);
    root->setAlignment(Qt::AlignTop);
    root->addWidget(_named_label("Ajustes", "PageTitle"));

    auto [cam_card, cam_lay] = card();
    cam_lay->setContentsMargins(24, 20, 24, 20);
    cam_lay->addWidget(_named_label(QString::fromUtf8("Cámara"), "SettingLabel"));
    cam_lay->addWidget(_named_label(
        QString::fromUtf8(
            "Al abrir la cámara se miden los FPS reales de cada resolución (formato MJPG). «Auto» "
            "usa el modo con más FPS; a igualdad, el de mayor resolución."),
        "SettingHint", true));

    // The row has no parent yet. Its widgets get theirs when cam_lay->addLayout(row) attaches it
    // to the card.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new QLabel("Dispositivo"));
    cam_combo = new QComboBox;
    cam_combo->setMinimumWidth(120);
    // The index is stored as item data too, so the entry "Cámara 3" yields 3 without its text
    // being parsed.
    for (int i = 0; i < CAMERA_SLOTS; ++i)
        cam_combo->addItem(QString::fromUtf8("Cámara %1").arg(i), i);
    row->addWidget(cam_combo);
    auto* detect = new QPushButton("Detectar");
    connect(detect, &QPushButton::clicked, this, [this] { this->win->detect_cameras(); });
    row->addWidget(detect);
    row->addSpacing(20);
    row->addWidget(new QLabel("Modo"));
    mode_combo = new QComboBox;
    mode_combo->setMinimumWidth(220);
    mode_combo->addItem(QString::fromUtf8(AUTO_MODE));
    row->addWidget(mode_combo);
    row->addStretch();
    cam_lay->addLayout(row);

    auto_scan = new QCheckBox(QString::fromUtf8("Escaneo automático (analiza la imagen continuamente)"));
    auto_scan->setChecked(true);
    cam_lay->addWidget(auto_scan);
    root->addWidget(cam_card);

    auto [privacy_card, privacy_lay] = card();
    privacy_lay->setContentsMargins(24, 20, 24, 20);
    privacy_lay->addWidget(_named_label("Privacidad", "SettingLabel"));
    privacy_lay->addWidget(_named_label(
        QString::fromUtf8(
            "Esta aplicación no guarda ningún dato: ni archivos, ni historial, ni imágenes. Lo leído "
            "solo existe en memoria mientras se muestra y se descarta con «Nuevo escaneo» o al "
            "cerrar. Lo que copie queda en el portapapeles del sistema."),
        "SettingHint", true));
    root->addWidget(privacy_card);

    // Only the user's choices open a camera: the window's own refills of the lists must not.
    connect(cam_combo, &QComboBox::activated, this, [this] { this->win->start_camera(true); });
    // Another mode of the same camera passes false, so its modes are not measured again; another
    // camera, above, passes true.
    connect(mode_combo, &QComboBox::activated, this, [this] { this->win->start_camera(false); });
}

} // namespace docuvio::gui
