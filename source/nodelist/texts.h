// The screen and log texts of the nodelists.
#pragma once

// These are printf formats: arguments must match the conversions in number, order and type, and
// each text brings its own CR LF, so a caller adds none.
inline constexpr char kNodelistMissing[] = "Nodelist %s: not found, not used.\r\n";
// The second string goes in front of a literal ".nnn": NODELIST prints as "NODELIST.nnn".
inline constexpr char kNodelistNoEdition[] = "Nodelist %s: no edition %s.nnn found, not used.\r\n";
inline constexpr char kNodelistUnreadable[] = "Nodelist %s: cannot be read, not used.\r\n";
// The computed CRC is passed as unsigned int, the stated one as long; both are zero-padded to five
// digits, so 345 shows as 00345.
inline constexpr char kNodelistCrcBad[] = "Nodelist %s: its CRC is %05u, its first line says %05ld: damaged, not used.\r\n";
inline constexpr char kNodelistIndexed[] = "Nodelist %s: %u listings, index %s built.\r\n";
inline constexpr char kNodelistIndexedInMemory[] = "Nodelist %s: %u listings, indexed in memory.\r\n";
inline constexpr char kNodelistIndexDamaged[] = "Nodelist index %s: %s, not trusted: built again.\r\n";
inline constexpr char kNodelistIndexNotWritten[] = "Nodelist index %s could not be written: the list is read again at the next run.\r\n";
// The count comes before the line number; swapped, they would still compile.
inline constexpr char kNodelistPassedOver[] = "Nodelist %s: %u lines passed over, the first at line %u.\r\n";
inline constexpr char kNodelistDuplicates[] = "Nodelist %s: %u addresses listed again (the first listing counts).\r\n";
inline constexpr char kNodelistPointLines[] = "Nodelist %s: %u lines of point lists passed over (a point counts as listed when its boss node is).\r\n";
inline constexpr char kNodelistNoneUsable[] = "No nodelist could be used: routing by the route file alone.\r\n";
