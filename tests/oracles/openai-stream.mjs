// Streams one chat completion from the fake server at argv[2] (the base URL
// with "/v1") through the openai library and prints what it assembled: the
// text, the tool calls with parsed arguments, and the usage.
import OpenAI from 'openai';

const client = new OpenAI({ apiKey: 'sk-oracle', baseURL: process.argv[2], maxRetries: 0 });
const stream = client.chat.completions.stream({
  model: 'gpt-4o-mini',
  messages: [{ role: 'user', content: 'hi' }],
  stream_options: { include_usage: true },
});
const completion = await stream.finalChatCompletion();
const message = completion.choices[0].message;
const usage = completion.usage;
process.stdout.write(JSON.stringify({
  text: message.content ?? '',
  toolCalls: (message.tool_calls ?? []).map((c) => ({
    id: c.id, name: c.function.name, arguments: JSON.parse(c.function.arguments),
  })),
  usage: usage ? [usage.prompt_tokens, usage.completion_tokens] : null,
}) + '\n');
