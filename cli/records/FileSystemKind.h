#pragma once

#include <QString>

#include <cstdint>

// Whether a folder lies on a filesystem that other hosts reach as well. SQLite's locks and its
// write-ahead log's shared memory hold only among the processes of one host, so a record file
// there could be damaged by two stations writing at once.
struct FileSystemKind {
    bool network = false;
    QString name;  // for messages: "NFS", "SMB/CIFS", "a network drive"; empty when local
};

// The filesystem `folder` lies on. A folder the system tells nothing of counts as local: opening
// the file reports what is wrong with it.
FileSystemKind fileSystemKind(const QString& folder);

// What the record store asks, replaceable where no network share can be mounted (tests).
using FileSystemQuery = FileSystemKind (*)(const QString& folder);

#ifndef _WIN32
// The network filesystems by the type statfs gives: NFS, SMB, CIFS, SMB2, NCP, Coda, AFS (both
// kinds), Ceph, 9P, GFS2, OCFS2, Lustre and GPFS. FUSE mounts (sshfs among them) are not told
// apart from local ones.
FileSystemKind fileSystemKindOfType(std::uint32_t type);
#endif
