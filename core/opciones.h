#pragma once
// The two program-wide header options, set by the "Headers" menu (or the command
// line) and read by the file systems' read and write operations.

// Reading a file writes its native header (QL, AmsDOS, +3DOS) in front of the content.
inline bool ExtraerCab = false;
// The header an inserted host file gets: 0 none (QL: the file's own first 64 bytes are
// its header), 1 AmsDOS, 2 +3DOS, 3 QL (a new header in front of the content).
inline int TipoCab = 0;
