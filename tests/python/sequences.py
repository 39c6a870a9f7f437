"""Sequence stand-ins shared by the tests of functions that read Python sequences."""


class Unsized:
    """A sequence whose items can be read but whose length is refused, or misstated."""

    def __init__(self, items, length=None):
        self.items, self.length = list(items), length

    def __len__(self):
        if self.length is None:
            raise RuntimeError("no length here")
        return self.length

    def __getitem__(self, index):
        return self.items[index]
