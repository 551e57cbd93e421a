// The texts of the outbound: busy flags, empty point folders, the route
// decision in the second log, and the flavour words.  Each carries its own
// line end where it has one; they are printf formats, checked by the
// compiler where they are used.
#pragma once

// ---- Busy flags -------------------------------------------------------------
inline constexpr char kCouldNotRemoveFlag[] = "WARNING: Could not remove busy flag %s\r\n";
inline constexpr char kRemovedStaleFlag[] = "WARNING: Removed busy flag %s, left by an ORX run that stopped (process %ld)\r\n";
inline constexpr char kCouldNotMakeFlag[] = "WARNING: Could not create busy flag %s, its mail stays for the next run\r\n";
// A destination whose busy flag (or one that covers it) another program
// holds: the destination and the flag by its host path.
inline constexpr char kDestinationInCall[] = "%d:%d/%d.%d is in a call (%s): left for the next run\r\n";
inline constexpr char kDestinationBusy[] = "%d:%d/%d.%d is busy (%s held by another program): left for the next run\r\n";

// ---- Areas ------------------------------------------------------------------
inline constexpr char kPointFolderUnused[] = "%s is not in use, removing.\r\n";
inline constexpr char kDryPointFolderRemoved[] = "%s: empty point folder, removed (DEL_EMPTY)\r\n";

// ---- Route resolution (the second log) --------------------------------------
inline constexpr char kRoutingPacket[] = "Routing packet to %d:%d/%d.%d via %d:%d/%d.%d";
inline constexpr char kRoutedByNodelist[] = "No route line covers it: routed by the nodelist.\r\n";
inline constexpr char kPacketBundled[] = "Packet was bundled.\r\n";
inline constexpr char kPacketNotBundled[] = "Packet was NOT bundled.\r\n";

// ---- Flavour words ----------------------------------------------------------
inline constexpr char kWordCrash[] = " (CRASH)";
inline constexpr char kWordImmediate[] = " (IMMEDIATE)";
inline constexpr char kWordHold[] = " (HOLD)";
inline constexpr char kWordDirect[] = " (DIRECT)";
inline constexpr char kWordNormal[] = " (NORMAL)";
