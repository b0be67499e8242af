/*
 * Asks the system for the type number of the filesystem under a folder and looks it up in a table
 * of network filesystems; a failed query or an unlisted number counts as local, with an empty
 * name.
 */
#include "FileSystemKind.h"

#include <sys/vfs.h>

namespace {

struct NetworkType {
    std::uint32_t magic;
    const char* name;
};

// From linux/magic.h where it has them, else from each filesystem's own sources.
constexpr NetworkType NetworkTypes[] = {
    {0x6969, "NFS"},        {0x517B, "SMB"},      {0xFF534D42, "SMB/CIFS"}, {0xFE534D42, "SMB2"},
    {0x564C, "NCP"},        {0x73757245, "Coda"}, {0x5346414F, "AFS"},      {0x6B414653, "AFS"},
    {0x00C36400, "Ceph"},   {0x01021997, "9P"},   {0x01161970, "GFS2"},     {0x7461636F, "OCFS2"},
    {0x0BD00BD0, "Lustre"}, {0x47504653, "GPFS"},
};

}  // namespace

FileSystemKind fileSystemKindOfType(std::uint32_t type) {
    for (const NetworkType& known : NetworkTypes) {
        if (known.magic == type) {
            return {true, QString::fromLatin1(known.name)};
        }
    }
    return {};
}

FileSystemKind fileSystemKind(const QString& folder) {
    struct statfs info {};
    if (statfs(folder.toLocal8Bit().constData(), &info) != 0) {
        return {};
    }
    // The field is signed and can be wider than 32 bits; the cast makes a value with its top bit
    // set, such as 0xFF534D42, equal to its table entry.
    return fileSystemKindOfType(static_cast<std::uint32_t>(info.f_type));
}
