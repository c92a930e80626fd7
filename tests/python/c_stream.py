"""A ctypes producer of Arrow C streams whose callbacks are Python code.

Schemas and arrays are described by small trees (`S`, `A`); a `Stream` hands them out
through an `ArrowArrayStream` in a PyCapsule, the way a cffi or ctypes library would.
Passing the same `S` node twice makes the two parents point at one shared child.
Everything built here is kept alive for the whole test session, so that buffers the
engine still references never dangle.
"""
import ctypes as C

NULLABLE = 2


class ArrowSchema(C.Structure):
    pass


SchemaRelease = C.CFUNCTYPE(None, C.POINTER(ArrowSchema))
ArrowSchema._fields_ = [
    ("format", C.c_char_p),
    ("name", C.c_char_p),
    ("metadata", C.c_char_p),
    ("flags", C.c_int64),
    ("n_children", C.c_int64),
    ("children", C.POINTER(C.POINTER(ArrowSchema))),
    ("dictionary", C.POINTER(ArrowSchema)),
    ("release", SchemaRelease),
    ("private_data", C.c_void_p),
]


class ArrowArray(C.Structure):
    pass


ArrayRelease = C.CFUNCTYPE(None, C.POINTER(ArrowArray))
ArrowArray._fields_ = [
    ("length", C.c_int64),
    ("null_count", C.c_int64),
    ("offset", C.c_int64),
    ("n_buffers", C.c_int64),
    ("n_children", C.c_int64),
    ("buffers", C.POINTER(C.c_void_p)),
    ("children", C.POINTER(C.POINTER(ArrowArray))),
    ("dictionary", C.POINTER(ArrowArray)),
    ("release", ArrayRelease),
    ("private_data", C.c_void_p),
]


class ArrowArrayStream(C.Structure):
    pass


GetSchema = C.CFUNCTYPE(C.c_int, C.POINTER(ArrowArrayStream), C.POINTER(ArrowSchema))
GetNext = C.CFUNCTYPE(C.c_int, C.POINTER(ArrowArrayStream), C.POINTER(ArrowArray))
GetLastError = C.CFUNCTYPE(C.c_void_p, C.POINTER(ArrowArrayStream))  # a const char*
StreamRelease = C.CFUNCTYPE(None, C.POINTER(ArrowArrayStream))
ArrowArrayStream._fields_ = [
    ("get_schema", GetSchema),
    ("get_next", GetNext),
    ("get_last_error", GetLastError),
    ("release", StreamRelease),
    ("private_data", C.c_void_p),
]

_capsule_new = C.pythonapi.PyCapsule_New
_capsule_new.restype = C.py_object
_capsule_new.argtypes = [C.c_void_p, C.c_char_p, C.c_void_p]
_STREAM_CAPSULE = b"arrow_array_stream"

_KEEP = []  # everything the engine may still point into


def _keep(obj):
    _KEEP.append(obj)
    return obj


class S:
    """A schema node: format string, name, children, flags, dictionary."""

    def __init__(self, fmt, name="", children=(), flags=NULLABLE, dictionary=None):
        self.fmt, self.name, self.children, self.flags, self.dictionary = fmt, name, children, flags, dictionary


class A:
    """An array node: length, buffers (bytes or None each), children, null count, offset."""

    def __init__(self, length, buffers, children=(), null_count=0, offset=0, dictionary=None):
        self.length, self.buffers, self.children = length, buffers, children
        self.null_count, self.offset, self.dictionary = null_count, offset, dictionary


@SchemaRelease
def _release_child_schema(p):
    p.contents.release = SchemaRelease()


@ArrayRelease
def _release_child_array(p):
    p.contents.release = ArrayRelease()


def _schema_struct(node, built):
    """The ArrowSchema of `node`; a node met again gives the same struct (a shared child)."""
    if id(node) in built:
        return built[id(node)]
    s = _keep(ArrowSchema())
    built[id(node)] = s
    s.format = _keep(node.fmt.encode())
    s.name = _keep(node.name.encode())
    s.flags = node.flags
    s.n_children = len(node.children)
    if node.children:
        kids = _keep((C.POINTER(ArrowSchema) * len(node.children))())
        for i, c in enumerate(node.children):
            kids[i] = C.pointer(_schema_struct(c, built))
        s.children = kids
    if node.dictionary is not None:
        s.dictionary = C.pointer(_schema_struct(node.dictionary, built))
    s.release = _release_child_schema
    return s


def _array_struct(node):
    a = _keep(ArrowArray())
    a.length, a.null_count, a.offset = node.length, node.null_count, node.offset
    a.n_buffers = len(node.buffers)
    bufs = _keep((C.c_void_p * max(len(node.buffers), 1))())
    for i, b in enumerate(node.buffers):
        bufs[i] = None if b is None else C.addressof(_keep(C.create_string_buffer(b, len(b))))
    a.buffers = bufs
    a.n_children = len(node.children)
    if node.children:
        kids = _keep((C.POINTER(ArrowArray) * len(node.children))())
        for i, c in enumerate(node.children):
            kids[i] = C.pointer(_array_struct(c))
        a.children = kids
    if node.dictionary is not None:
        a.dictionary = C.pointer(_array_struct(node.dictionary))
    a.release = _release_child_array
    return a


class Stream:
    """An Arrow C stream: `schema` is an `S` or an error code, `batches` are `A` nodes or
    error codes. Counts every release callback it sees in `released`."""

    def __init__(self, schema, batches=(), error_text=None):
        self.schema, self.batches = schema, list(batches)
        self._error = None if error_text is None else _keep(C.create_string_buffer(error_text))
        self.released = {"stream": 0, "schema": 0, "array": 0}

        @SchemaRelease
        def release_schema(p):
            self.released["schema"] += 1
            p.contents.release = SchemaRelease()

        @ArrayRelease
        def release_array(p):
            self.released["array"] += 1
            p.contents.release = ArrayRelease()

        @GetSchema
        def get_schema(stream, out):
            if isinstance(self.schema, int):
                return self.schema
            C.memmove(out, C.byref(_schema_struct(self.schema, {})), C.sizeof(ArrowSchema))
            out.contents.release = release_schema
            return 0

        @GetNext
        def get_next(stream, out):
            if not self.batches:
                out.contents.release = ArrayRelease()
                return 0
            b = self.batches.pop(0)
            if isinstance(b, int):
                return b
            C.memmove(out, C.byref(_array_struct(b)), C.sizeof(ArrowArray))
            out.contents.release = release_array
            return 0

        @GetLastError
        def get_last_error(stream):
            return None if self._error is None else C.addressof(self._error)

        @StreamRelease
        def release_stream(p):
            self.released["stream"] += 1
            p.contents.release = StreamRelease()

        self._callbacks = _keep((release_schema, release_array, get_schema, get_next, get_last_error,
                                 release_stream))
        self._stream = _keep(ArrowArrayStream(get_schema, get_next, get_last_error, release_stream, None))

    def __arrow_c_stream__(self, requested_schema=None):
        return _capsule_new(C.addressof(self._stream), _STREAM_CAPSULE, None)


class ArrayPair:
    """One array (`A`) and its schema (`S`) handed out through `__arrow_c_array__` as the pair of
    capsules a producer gives."""

    def __init__(self, schema, array):
        self._schema, self._array = _schema_struct(schema, {}), _array_struct(array)

    def __arrow_c_array__(self, requested_schema=None):
        return (_capsule_new(C.addressof(self._schema), b"arrow_schema", None),
                _capsule_new(C.addressof(self._array), b"arrow_array", None))


def i32(*values):
    return b"".join(int(v).to_bytes(4, "little", signed=True) for v in values)


def i16(*values):
    return b"".join(int(v).to_bytes(2, "little", signed=True) for v in values)


def i64(*values):
    return b"".join(int(v).to_bytes(8, "little", signed=True) for v in values)


def f64(*values):
    import struct

    return struct.pack(f"<{len(values)}d", *values)


def bits(*flags):
    """A validity bitmap, least significant bit first."""
    out = bytearray((len(flags) + 7) // 8 or 1)
    for i, f in enumerate(flags):
        if f:
            out[i // 8] |= 1 << (i % 8)
    return bytes(out)
