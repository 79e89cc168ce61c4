// The program's icons by their resource numbers: 128 the program, 134 help, 135 info,
// 141 video channel, 142 website. Compiled in from ui/resources/tonalyx.qrc.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tonalyx {

QIcon loadIcon(int id);
// The icon drawn at size × size pixels.
QPixmap loadIconPixmap(int id, int size);

} // namespace tonalyx
