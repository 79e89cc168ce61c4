// Loads the compiled-in icon images; every size present goes into the icon.
#include "ui/icon_resources.h"

#include <QFile>
#include <QString>

// Outside any namespace: the macro declares the resource's global init function.
static void registerResources() {
    // The resources live in a static library: they must be registered by hand.
    static const bool registered = [] {
        Q_INIT_RESOURCE(tonalyx);
        return true;
    }();
    (void)registered;
}

namespace tonalyx {

QIcon loadIcon(int id) {
    registerResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/%1-%2.png").arg(id).arg(size);
        if (QFile::exists(file)) {
            icon.addFile(file, QSize(size, size));
        }
    }
    return icon;
}

QPixmap loadIconPixmap(int id, int size) {
    return loadIcon(id).pixmap(size, size);
}

} // namespace tonalyx
