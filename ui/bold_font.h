// The bold text font of the main dialog's status line and the About dialog's texts:
// the dialog's own face, sized so that a line of it (ascent plus descent) is as tall
// as asked, the way a font of a given cell height is chosen.
#pragma once

#include <QFont>

namespace tonalyx {

QFont boldFontOfHeight(const QFont& base, int lineHeight);

} // namespace tonalyx
