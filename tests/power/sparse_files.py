"""Copying disk images by their data only: an image is mostly holes."""
import errno
import os


def copy_sparse(source, target):
    with open(source, "rb") as reading, open(target, "wb") as writing:
        copy_sparse_fd(reading.fileno(), writing.fileno())


def copy_sparse_fd(source_fd, target_fd):
    """Makes the target file a copy of the source: same size, same data, holes where
    the source has holes."""
    size = os.fstat(source_fd).st_size
    os.ftruncate(target_fd, 0)
    os.ftruncate(target_fd, size)
    position = 0
    while position < size:
        try:
            start = os.lseek(source_fd, position, os.SEEK_DATA)
        except OSError as error:
            if error.errno == errno.ENXIO:  # nothing but a hole after position
                break
            raise
        end = os.lseek(source_fd, start, os.SEEK_HOLE)
        offset = start
        while offset < end:
            offset += os.copy_file_range(source_fd, target_fd, end - offset, offset, offset)
        position = end
