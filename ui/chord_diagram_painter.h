// Chord diagrams drawn with a QPainter, in the window beside the timeline and on a
// printed chart: the guitar grip as a grid of six strings and five frets (the nut, or
// the first fret's number, x and o above muted and open strings, the fingers' numbers
// in their dots, the barre as one long dot) and two octaves of piano keys with the
// chord's keys lit. A chord's pair of diagrams has its name above.
// With a capo the grip is the shape of the name the window shows (the capo's), drawn
// from the capo as the nut; the piano plays what sounds, so it lights the chord the
// capo makes, and names it when that name differs.
#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>

#include "run/chord_chart.h"
#include "run/guitar_fingering.h"
#include "run/piano_voicing.h"

class QPainter;

namespace tonalyx {

struct DiagramColours {
    QColor background;
    QColor ink;     // lines, names, x and o
    QColor dot;     // a finger's dot
    QColor dotText; // its number
    QColor lit;     // a lit piano key
    QColor whiteKey;
    QColor blackKey;

    static DiagramColours window(); // light on the window's dark ground
    static DiagramColours paper();  // dark on white, for print
};

// One chord's two diagrams.
struct ChordDiagrams {
    std::string name; // as the window names it (under a capo, the shape's name)
    GuitarFingering guitar;
    int32_t capo = 0;
    std::string pianoName; // the sounding chord's name, when it differs from name
    PianoVoicing piano;
};

// The diagrams of a chord already moved by the transposition's shift, named in key
// (also moved). No chord gives empty diagrams named "N.C.".
ChordDiagrams chordDiagramsFor(const ChordValue& shown, int32_t key, const Transposition& transposition);

// Where a finger's dot is drawn for a string (0 the low E) and a fret of the grip, in
// a guitar diagram painted into area; and the rectangle of a key in a piano diagram.
QPointF guitarDotCentre(const QRectF& area, const GuitarFingering& grip, int32_t string, int32_t fret);
QRectF pianoKeyRect(const QRectF& area, int32_t note);

// The grid starts at the nut, or at the capo standing for it (the name says which fret).
void paintGuitarDiagram(QPainter& painter, const QRectF& area, const GuitarFingering& grip,
                        const DiagramColours& colours);
void paintPianoDiagram(QPainter& painter, const QRectF& area, const PianoVoicing& voicing,
                       const DiagramColours& colours);

// The caption ("Now", "Next"; may be empty) and name in a line at the top, the guitar
// grid at the left below and the keys at the right. The room is split for any size.
void paintChordDiagrams(QPainter& painter, const QRectF& area, const ChordDiagrams& diagrams,
                        const QString& caption, const DiagramColours& colours);
// Height over width of the room one chord's diagrams look right in.
inline constexpr double chordDiagramsAspect = 0.55;

} // namespace tonalyx
