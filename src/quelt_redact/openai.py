"""Keep personal data out of an OpenAI-compatible chat: redact the messages a
client sends, check and restore the answers it gets back, streamed or not.

    from openai import OpenAI
    from quelt_redact import Redactor
    from quelt_redact.openai import wrap

    chat = wrap(OpenAI(), Redactor())
    reply = chat.chat.completions.create(model="gpt-4o-mini", messages=[{"role": "user", "content": "..."}])
    print(reply.choices[0].message.content)  # the model saw fakes; this holds the originals

One wrapped object is one chat: one Conversation keeps the key across its
turns, so a value keeps its fake and every answer can be restored. Start
another chat with `new_chat()`. Only `chat.completions.create` is wrapped;
tool calls and non-text message parts are passed on as they are. Needs the
`openai` package (`pip install 'quelt_redact[openai]'`).
"""

from __future__ import annotations

import inspect
import threading
from collections import deque
from collections.abc import Callable, Mapping
from typing import Any

from ._check import AnswerWarning
from ._conversation import Conversation
from ._errors import _reraise_internal
from ._redactor import Redactor

__all__ = ["AsyncPrivateChat", "PrivateChat", "wrap"]

OnWarning = Callable[[AnswerWarning], None]
_REQUEST_FIELDS = frozenset({"role", "content", "name", "tool_calls", "function_call", "tool_call_id", "refusal"})


def wrap(client: Any, redactor: Redactor | None = None, *, on_warning: OnWarning | None = None) -> Any:
    """Wrap an `openai.OpenAI` (or `AsyncOpenAI`, or a compatible) client as one private chat.

    on_warning is called with every AnswerWarning about an answer (signs of
    misuse, and fakes restore could not place); they are also kept in
    `warnings` until the next request.
    """
    create = getattr(getattr(getattr(client, "chat", None), "completions", None), "create", None)
    if not callable(create):
        raise TypeError("client must be an OpenAI-compatible client with chat.completions.create")
    if redactor is not None and not isinstance(redactor, Redactor):
        raise TypeError("redactor must be a Redactor")
    if inspect.iscoroutinefunction(inspect.unwrap(create)):
        return AsyncPrivateChat(client, redactor, on_warning)
    return PrivateChat(client, redactor, on_warning)


class _Namespace:
    def __init__(self, **attrs: Any) -> None:
        self.__dict__.update(attrs)


class _Base:
    def __init__(self, client: Any, redactor: Redactor | None, on_warning: OnWarning | None) -> None:
        self.client = client
        self.conversation = Conversation(redactor)
        self.warnings: list[AnswerWarning] = []
        self._on_warning = on_warning
        self._redacted: dict[str, str] = {}  # message text -> what was sent for it
        self._answers: dict[str, str] = {}  # restored answer -> the model's own text
        self._lock = threading.Lock()
        self.chat = _Namespace(completions=_Namespace(create=self._create))

    def new_chat(self) -> Any:
        """A fresh chat over the same client and redactor, with its own key."""
        return type(self)(self.client, self.conversation.redactor, self._on_warning)

    def _create(self, *args: Any, **kwargs: Any) -> Any:  # replaced in the subclasses
        raise NotImplementedError

    def _outgoing(self, kwargs: dict[str, Any]) -> dict[str, Any]:
        messages = kwargs.get("messages")
        if messages is None:
            raise TypeError("create() needs messages")
        if isinstance(messages, (str, Mapping)):
            raise TypeError("messages must be a list of message dicts")
        self.warnings = []
        return {**kwargs, "messages": [self._message(m) for m in messages]}

    def _message(self, message: Any) -> Any:
        if hasattr(message, "model_dump"):
            # A message object taken from an earlier reply: only what a request message holds.
            dumped = message.model_dump(exclude_none=True)
            message = {k: v for k, v in dumped.items() if k in _REQUEST_FIELDS}
        if not isinstance(message, Mapping):
            raise TypeError(f"a message must be a dict, not {type(message).__name__}")
        out = dict(message)
        role = out.get("role")
        content = out.get("content")
        if isinstance(content, str):
            out["content"] = self._text(content, role)
        elif isinstance(content, list):
            parts = []
            for part in content:
                if isinstance(part, Mapping) and part.get("type") == "text" and isinstance(part.get("text"), str):
                    part = {**part, "text": self._text(part["text"], role)}
                parts.append(part)
            out["content"] = parts
        return out

    def _text(self, text: str, role: object) -> str:
        with self._lock:
            if role == "assistant" and text in self._answers:
                # Our own restored answer, sent back as history: the model gets its own words.
                return self._answers[text]
            sent = self._redacted.get(text)
            if sent is None:
                sent = self.conversation.redact(text).text
                self._redacted[text] = sent
            return sent

    def _answer(self, raw: str) -> str:
        report = self.conversation.restore_report(raw)
        found = [w for w in self.conversation.check(raw) if w.kind in ("injection", "exfiltration")]
        self._tell([*found, *report.leftovers])
        with self._lock:
            self._answers[report.text] = raw
        return report.text

    def _tell(self, warnings: list[AnswerWarning]) -> None:
        self.warnings.extend(warnings)
        if self._on_warning is not None:
            for w in warnings:
                self._on_warning(w)

    def _restore_reply(self, reply: Any) -> Any:
        for choice in getattr(reply, "choices", None) or ():
            message = getattr(choice, "message", None)
            content = getattr(message, "content", None)
            if isinstance(content, str):
                message.content = self._answer(content)
        return reply


class _ChunkRestorer:
    """Restores the text deltas of a chunk stream, one stream per choice."""

    @_reraise_internal
    def __init__(self, chat: _Base) -> None:
        self._chat = chat
        self._restorer = chat.conversation._restorer()
        self._streams: dict[int, Any] = {}
        self._raw: dict[int, list[str]] = {}
        self._last: Any = None

    @_reraise_internal
    def chunk(self, chunk: Any) -> Any:
        self._last = chunk
        for choice in getattr(chunk, "choices", None) or ():
            index = getattr(choice, "index", 0)
            stream = self._streams.get(index)
            if stream is None:
                stream = self._streams[index] = self._restorer.stream()
                self._raw[index] = []
            delta = getattr(choice, "delta", None)
            text = getattr(delta, "content", None)
            out = ""
            if isinstance(text, str):
                self._raw[index].append(text)
                out = stream.feed(text)
            if getattr(choice, "finish_reason", None) is not None:
                out += self._close(index)
            if delta is not None and (isinstance(text, str) or out):
                delta.content = out
        return chunk

    def _close(self, index: int) -> str:
        stream = self._streams.pop(index, None)
        if stream is None:
            return ""
        tail = stream.finish()
        raw = "".join(self._raw.pop(index, []))
        self._chat._answer(raw)
        return tail

    @_reraise_internal
    def tails(self) -> list[Any]:
        """Chunks carrying what is still held back when the stream ends without finish_reason."""
        out = []
        for index in list(self._streams):
            tail = self._close(index)
            if tail and self._last is not None and hasattr(self._last, "model_copy"):
                chunk = self._last.model_copy(deep=True)
                choice = next((c for c in chunk.choices if getattr(c, "index", 0) == index), None)
                if choice is None and chunk.choices:
                    choice = chunk.choices[0]
                    choice.index = index
                if choice is not None:
                    chunk.choices = [choice]
                    choice.delta.content = tail
                    out.append(chunk)
        return out


class _RestoringStream:
    def __init__(self, stream: Any, chat: _Base) -> None:
        self._stream = stream
        self._it = iter(stream)
        self._restore = _ChunkRestorer(chat)
        self._tails: deque[Any] | None = None

    def __iter__(self) -> _RestoringStream:
        return self

    def __next__(self) -> Any:
        if self._tails is None:
            try:
                return self._restore.chunk(next(self._it))
            except StopIteration:
                self._tails = deque(self._restore.tails())
        if self._tails:
            return self._tails.popleft()
        raise StopIteration

    def __enter__(self) -> _RestoringStream:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        self._stream.close()

    def __getattr__(self, name: str) -> Any:
        return getattr(self._stream, name)


class _AsyncRestoringStream:
    def __init__(self, stream: Any, chat: _Base) -> None:
        self._stream = stream
        self._it = stream.__aiter__()
        self._restore = _ChunkRestorer(chat)
        self._tails: deque[Any] | None = None

    def __aiter__(self) -> _AsyncRestoringStream:
        return self

    async def __anext__(self) -> Any:
        if self._tails is None:
            try:
                return self._restore.chunk(await self._it.__anext__())
            except StopAsyncIteration:
                self._tails = deque(self._restore.tails())
        if self._tails:
            return self._tails.popleft()
        raise StopAsyncIteration

    async def __aenter__(self) -> _AsyncRestoringStream:
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.close()

    async def close(self) -> None:
        await self._stream.close()

    def __getattr__(self, name: str) -> Any:
        return getattr(self._stream, name)


class PrivateChat(_Base):
    """One chat over a synchronous client: `chat.completions.create` redacts
    the messages, and restores the reply (or the streamed deltas)."""

    def _create(self, *args: Any, **kwargs: Any) -> Any:
        if args:
            raise TypeError("create() takes keyword arguments only")
        sent = self._outgoing(kwargs)
        reply = self.client.chat.completions.create(**sent)
        if kwargs.get("stream"):
            return _RestoringStream(reply, self)
        return self._restore_reply(reply)


class AsyncPrivateChat(_Base):
    """One chat over an asynchronous client (`openai.AsyncOpenAI`)."""

    async def _create(self, *args: Any, **kwargs: Any) -> Any:  # type: ignore[override]
        if args:
            raise TypeError("create() takes keyword arguments only")
        sent = self._outgoing(kwargs)
        reply = await self.client.chat.completions.create(**sent)
        if kwargs.get("stream"):
            return _AsyncRestoringStream(reply, self)
        return self._restore_reply(reply)
