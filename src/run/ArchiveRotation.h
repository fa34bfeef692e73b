#pragma once

#include <QString>

#include <functional>

// Keeping several generations of the archive: before a run writes
// "copia.zip", the older ones move up one number ("copia.zip" becomes
// "copia.1.zip", "copia.1.zip" becomes "copia.2.zip", ...) and the one that
// would pass the limit is deleted.
namespace ArchiveRotation {

// The name of generation `number` of `destination` (0 is the destination
// itself): the stem, a dot, the number and the extension. A name without an
// extension (no dot, or only a leading one) gets the number at its end.
QString generationPath(const QString &destination, int number);

// Makes room for a new archive at `destination`, keeping `keep` archives in
// all (the new one included), and calls `putInPlace` once nothing is at
// `destination`. Only the generations up to the first free number move, and
// the oldest is deleted (after `putInPlace`) only when every number is taken;
// with `keep` 1 the old archive is simply deleted. Only ZIP archives are moved
// or deleted, and links as links; anything else in the way (a document, a
// folder, a device) stops the rotation before anything moves.
// "\\" in the path counts as "/", as for the archiver.
// On failure (`putInPlace` returning a text included) every move already made
// is undone and the returned text names the file and the reason; an empty text
// means success.
QString rotate(const QString &destination, int keep,
               const std::function<QString()> &putInPlace = {});

// What would stop `rotate` before it moves anything; empty when nothing would.
QString obstacle(const QString &destination, int keep);

} // namespace ArchiveRotation
