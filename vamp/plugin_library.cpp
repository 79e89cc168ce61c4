// The library's entry point: the six plugins, in the order hosts list them.
#include <vamp-sdk/PluginAdapter.h>

#include "vamp/beat_plugin.h"
#include "vamp/chord_plugin.h"
#include "vamp/chroma_plugin.h"
#include "vamp/key_plugin.h"
#include "vamp/note_plugin.h"
#include "vamp/tuning_plugin.h"

namespace {

// Holds one adapter per plugin and hands the host their descriptors by index. The adapters are
// static, so they and the descriptors they own last as long as the library is loaded.
Vamp::PluginAdapter<tonalyx::ChordPlugin> chordAdapter;
Vamp::PluginAdapter<tonalyx::KeyPlugin> keyAdapter;
Vamp::PluginAdapter<tonalyx::TuningPlugin> tuningAdapter;
Vamp::PluginAdapter<tonalyx::ChromaPlugin> chromaAdapter;
Vamp::PluginAdapter<tonalyx::NotePlugin> noteAdapter;
Vamp::PluginAdapter<tonalyx::BeatPlugin> beatAdapter;

} // namespace

// A host asks for index 0, 1, 2 and so on until it gets null. The cases must therefore run from 0
// without a gap, or the plugins after the gap would not be found.
extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index) {
    if (version < 1)
        return nullptr;
    switch (index) {
    case 0:
        return chordAdapter.getDescriptor();
    case 1:
        return keyAdapter.getDescriptor();
    case 2:
        return tuningAdapter.getDescriptor();
    case 3:
        return chromaAdapter.getDescriptor();
    case 4:
        return noteAdapter.getDescriptor();
    case 5:
        return beatAdapter.getDescriptor();
    default:
        return nullptr;
    }
}
