"""The errors of the vexlo package beyond Python's own."""


class StartError(RuntimeError):
    """A plug-in did not start.

    ``path`` is the configuration file it was started from and ``messages``
    the text the plug-in printed while starting, exactly as it printed it.
    """

    def __init__(self, what: str, path: str, messages: str) -> None:
        super().__init__(f"the {what} plug-in did not start from {path}: {one_line(messages)}")
        self.path = path
        self.messages = messages


class CaptureError(RuntimeError):
    """A capture the plug-in reported as failed; the message is its own."""


def one_line(text: str) -> str:
    """A plug-in's message of several lines as one line."""
    return " ".join(line.strip() for line in text.splitlines() if line.strip())


def unknown(kind: str, identifier: int, known) -> KeyError:
    """The KeyError for an identifier that is not registered, naming those that are."""
    listed = ", ".join(str(i) for i in sorted(known)) or "none"
    return KeyError(f"no {kind} {identifier}; the {kind}s are {listed}")
